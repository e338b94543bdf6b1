#include "memory.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "io_status.h"
#include "platform/platform.h"

namespace {

bool isOutOfMemory(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::length_error&) {
        return true;
    } catch (const std::system_error& error) {
        return error.code() == std::errc::resource_unavailable_try_again;
    } catch (...) {
        return false;
    }
}

// std::terminate's handler. An exception that no handler catches reaches it
// before the stack is unwound, so the report can name the allocation.
[[noreturn]] void stopOrAbort() {
    const std::exception_ptr failure = std::current_exception();
    if (failure != nullptr && isOutOfMemory(failure)) {
        const void* location = platform::callerBelowLibrary();
        fatalStopAt(io::notEnoughMemory, location != nullptr ? location : __builtin_return_address(0));
    }
    std::abort();
}

}  // namespace

void stopWhenMemoryRunsOut() { std::set_terminate(stopOrAbort); }

void stopForCaught() {
    if (isOutOfMemory(std::current_exception())) fatalStop(io::notEnoughMemory);
    std::abort();
}
