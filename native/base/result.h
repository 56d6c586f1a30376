// Result<T>: a value, or a plain-text error saying what failed and why. There are no error codes.
//
//   Result<Image> decode(...);
//   auto image = decode(...);
//   if (!image.ok()) return Error("jpeg decode: " + image.error());
//   use(*image);
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace pictrail {

// The error side of a Result. Build one with Error("text") and return it where a Result<T> is expected.
struct Error {
  std::string text;
  explicit Error(std::string message) : text(std::move(message)) {}
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}           // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error.text)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error text; empty when ok().
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(state_);
  }

 private:
  std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.text)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace pictrail
