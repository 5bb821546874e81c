#pragma once

#include <QCoro/QCoroTask>

#include <optional>

// Runs a coroutine to its end on the test's event loop; unlike QCoro::waitFor, its
// result need not be default-constructible.
template <typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto store = [](QCoro::Task<T> running, std::optional<T>& out) -> QCoro::Task<> {
        out.emplace(co_await running);
    };
    QCoro::waitFor(store(std::move(task), result));
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}
