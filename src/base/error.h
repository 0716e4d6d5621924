// Error values with wrapped causes.
//
// An Error is an immutable message, optionally built from a short context and
// a wrapped cause ("open db: " + cause). Fixed errors are declared once and
// recognised through any number of wraps with Is():
//
//   const Error ErrNotFound = Error::Fixed("not found");
//   Error e = Wrap("load profile", Wrap("query", ErrNotFound));
//   e.message() == "load profile: query: not found";  Is(e, ErrNotFound) == true
//
// A typed payload can ride along (Error::WithPayload) and is found with As<T>()
// anywhere in the chain. Results use Result<T> = std::expected<T, Error>.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace velisk::base {

class Error {
 public:
  // A new leaf error with the given text.
  explicit Error(std::string message);

  // A fixed error: keep it in a constant and compare with Is().
  static Error Fixed(std::string message) { return Error(std::move(message)); }

  // A leaf error carrying a typed payload that As<T>() returns.
  template <class T>
  static Error WithPayload(std::string message, T payload) {
    Error e(std::move(message));
    e.node_->payload = std::move(payload);
    return e;
  }

  // The whole text: contexts, then the cause, joined by ": ".
  const std::string& message() const { return node_->text; }
  const char* what() const { return node_->text.c_str(); }

  // The directly wrapped cause, or nullptr for a leaf.
  const Error* cause() const { return node_->cause.get(); }

  // The first payload of type T along the chain (this error first), or nullptr.
  template <class T>
  const T* As() const {
    for (const Node* n = node_.get(); n != nullptr; n = n->cause ? n->cause->node_.get() : nullptr) {
      if (const T* p = std::any_cast<T>(&n->payload)) return p;
      if (n->joined) {
        if (const T* p = n->joined->As<T>()) return p;
      }
    }
    return nullptr;
  }

  friend Error Wrap(std::string_view context, const Error& cause);
  friend Error Extend(const Error& cause, std::string_view detail);
  friend Error WithCause(std::string text, const Error& cause);
  friend Error Join(const Error& first, const Error& second);
  friend bool Is(const Error& err, const Error& target);

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Error> cause;
    std::shared_ptr<const Error> joined;  // a second chain, searched by Is and As
    std::any payload;
  };
  explicit Error(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  std::shared_ptr<Node> node_;
};

// context + ": " + cause's text; Is() and As() see through it.
Error Wrap(std::string_view context, const Error& cause);

// cause + ": " + detail: the cause, with what went wrong after it; Is() and
// As() see the cause.
Error Extend(const Error& cause, std::string_view detail);

// An error with the whole text given (it should quote the cause) that Is()
// and As() see through, for messages where the cause is not at the end:
//   WithCause(fmt::format("{} (finish_reason=length)", ErrX.message()), ErrX)
Error WithCause(std::string text, const Error& cause);

// Both errors; the text is the two texts on two lines. Is() matches either.
Error Join(const Error& first, const Error& second);

// True when target is err or sits anywhere in err's chain (by identity).
bool Is(const Error& err, const Error& target);

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Shorthand for returning an error from a function that returns Result<T>.
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
template <class... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> f, Args&&... args) {
  return Fail(fmt::format(f, std::forward<Args>(args)...));
}
inline std::unexpected<Error> FailWrap(std::string_view context, const Error& cause) {
  return Fail(Wrap(context, cause));
}

// A success value for Status.
inline Status Ok() { return {}; }

// Errors every package may return.
extern const Error ErrNotFound;  // "not found"

}  // namespace velisk::base
