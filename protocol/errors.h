#pragma once
// Exceptions raised by the protocol units. Every decoder failure derives from
// ProtocolError, so a frame reader can drop a malformed message with one catch.

#include <stdexcept>
#include <string>

namespace protocol {

class ProtocolError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Bytes ran out while reading a stream (a count or a body past the end).
class StreamReadError : public ProtocolError {
  public:
    StreamReadError() : ProtocolError("Stream read error") {}
    explicit StreamReadError(const std::string& what) : ProtocolError(what) {}
};

// A count or size above the configured caps, or a malformed structure.
class MalformedMessageError : public ProtocolError {
  public:
    using ProtocolError::ProtocolError;
};

// The message did not fit what is left of the shared memory budget it was
// decoded against (ProtocolLimits::shared): a later try may succeed.
class MemoryBudgetExhaustedError : public ProtocolError {
  public:
    using ProtocolError::ProtocolError;
};

// Raw Deflate failures (zlib's text).
class DeflateError : public ProtocolError {
  public:
    using ProtocolError::ProtocolError;
};

// A Deflate stream that expands past the size its reader allows.
class DeflateLimitError : public DeflateError {
  public:
    using DeflateError::DeflateError;
};

// The LZRW1/KH front end and its containers ("Lzrw1 ..." texts).
class ELzrw1Exception : public ProtocolError {
  public:
    using ProtocolError::ProtocolError;
};

// The LZH coder's own failures ("LZH : ..." texts).
class ElzhException : public ProtocolError {
  public:
    using ProtocolError::ProtocolError;
};

}  // namespace protocol
