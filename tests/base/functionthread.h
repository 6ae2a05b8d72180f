// A thread running a function, for tests; joins before its members go, as
// every subclass must.
#pragma once

#include <functional>
#include <utility>

#include "base/threads.h"

class FunctionThread : public IxaThread {
public:
    explicit FunctionThread(std::function<void()> body) : m_body(std::move(body)) {}
    ~FunctionThread() override { Join(); }
    void Run() override { m_body(); }

private:
    std::function<void()> m_body;
};
