/*
 * Builds error chains out of shared nodes: each combining function makes a new node whose text is
 * already complete and whose cause points to a copy of the wrapped error. Copying an Error copies
 * only a shared pointer, so the copy keeps the node's identity, which is what Is compares; text
 * plays no part in matching.
 */
#include "base/error.h"

namespace velisk::base {

const Error ErrNotFound = Error::Fixed("not found");

Error::Error(std::string message) : node_(std::make_shared<Node>()) {
  node_->text = std::move(message);
}

Error Wrap(std::string_view context, const Error& cause) {
  auto node = std::make_shared<Error::Node>();
  node->text.reserve(context.size() + 2 + cause.message().size());
  node->text.append(context).append(": ").append(cause.message());
  node->cause = std::make_shared<const Error>(cause);
  return Error(std::move(node));
}

Error Extend(const Error& cause, std::string_view detail) {
  auto node = std::make_shared<Error::Node>();
  node->text.reserve(cause.message().size() + 2 + detail.size());
  node->text.append(cause.message()).append(": ").append(detail);
  node->cause = std::make_shared<const Error>(cause);
  return Error(std::move(node));
}

Error WithCause(std::string text, const Error& cause) {
  auto node = std::make_shared<Error::Node>();
  node->text = std::move(text);
  node->cause = std::make_shared<const Error>(cause);
  return Error(std::move(node));
}

Error Join(const Error& first, const Error& second) {
  auto node = std::make_shared<Error::Node>();
  node->text = first.message() + "\n" + second.message();
  node->cause = std::make_shared<const Error>(first);
  node->joined = std::make_shared<const Error>(second);
  return Error(std::move(node));
}

bool Is(const Error& err, const Error& target) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (e->node_ == target.node_) return true;
    // The loop follows the cause side and recursion takes the second side, so for Join(a, b) the
    // chain of b is searched before a.
    if (e->node_->joined && Is(*e->node_->joined, target)) return true;
  }
  return false;
}

}  // namespace velisk::base
