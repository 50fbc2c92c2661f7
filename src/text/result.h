#pragma once

// The one way the libraries report a failure: a value, or the reason there is
// none, kept for whoever must say it. The reason is written for its reader:
// Czech where it goes to the operator as it stands (an update refused, a
// settings file not saved), English where it is a diagnostic for the log.
//
// A success may carry a reason too: a read that did its work but, as its
// contract asks, went on past something it could not read (a statement that
// did not run, a row that could not be read) says what it left out, for the
// log (timingdb::Reader). Such a success is made by name (Partial, LeftOut),
// so that it never reads like a failure.
//
// A result is never dropped unseen ([[nodiscard]]): a caller that has no use
// for it says why where it casts it away.

#include <string>
#include <type_traits>
#include <utility>

namespace orvana {

// No value beyond success itself.
struct Done {};

// The reason is text, or an orvana::OperatorText (text/operatortext.h) where
// the operator reads it and the window translates it.
template <typename T = Done, typename Reason = std::string> struct [[nodiscard]] Result {
    bool ok = false;
    Reason reason; // why not; when ok, empty or what was left out
    T value{};     // meaningful when ok

    static Result Success(T result = {}) { return Result{true, {}, std::move(result)}; }
    static Result Failure(Reason why) { return Result{false, std::move(why), T{}}; }
    // A success that went on past something it could not do: `value` is what
    // it made, `leftOut` says what is missing from it (empty: nothing).
    static Result Partial(T result, Reason leftOut) {
        return Result{true, std::move(leftOut), std::move(result)};
    }
    // The same for a success without a value.
    static Result LeftOut(Reason leftOut) requires std::is_same_v<T, Done> {
        return Result{true, std::move(leftOut), T{}};
    }
    explicit operator bool() const { return ok; }
};

// A result with nothing but success or the reason of a failure.
using Status = Result<>;

} // namespace orvana
