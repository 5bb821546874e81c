#include "longform/RecordStream.h"

namespace quillvane {

QCoro::Task<Result<void, RecordStreamError>> openAndStart(RecordStream& stream, std::vector<RecordSource> sources,
                                                          RecordStreamReceiver& receiver)
{
    auto opening = stream.open(std::move(sources), receiver);
    const Result<void, RecordStreamError> opened = co_await opening;
    if (!opened)
        co_return opened;
    auto starting = stream.start();
    co_return co_await starting;
}

} // namespace quillvane
