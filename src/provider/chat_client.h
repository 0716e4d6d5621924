// The interfaces every chat engine stands behind.
//
// ChatClient (Chat, ChatStream) and the optional SplitStreamer
// (ChatStreamSplit, tested with dynamic_cast) are declared in llama/chat.h
// beside the request records, so that the chat-completions client there can
// implement them without including this higher package; they are the same
// types under these names.
#pragma once

#include "llama/chat.h"

namespace velisk::provider {

using llama::ChatClient;
using llama::ChatRequest;
using llama::ChatResult;
using llama::DeltaFunc;
using llama::Message;
using llama::SplitStreamer;

}  // namespace velisk::provider
