#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Benchmarks of services need a Qt event loop on the main thread, as the tests do.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
