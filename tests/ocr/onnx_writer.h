// Writes tiny ONNX models by hand (protobuf wire format), so that the back
// end's load checks can meet models with the wrong shape or class count.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace velisk::ocr::onnx {

// Builds one protobuf message by appending fields in call order. Sub copies the child's bytes, so
// a child must be complete before it is added; later changes to it would not reach the parent.
class Message {
 public:
  Message& Varint(int field, uint64_t v) {
    Key(field, 0);
    Raw(v);
    return *this;
  }
  Message& Bytes(int field, const std::string& s) {
    Key(field, 2);
    Raw(s.size());
    out_ += s;
    return *this;
  }
  Message& Sub(int field, const Message& m) { return Bytes(field, m.out_); }
  const std::string& str() const { return out_; }

 private:
  // The key packs the field number above three bits of wire type: field 2 with wire type 2 gives
  // 18. It goes through Raw because fields from 16 up need more than one byte.
  void Key(int field, int wire) { Raw(uint64_t(field) << 3 | wire); }
  // Writes seven bits per byte, lowest group first, with the top bit set while more follow: 300
  // becomes AC 02. The loop tests at the end so that 0 still writes one byte.
  void Raw(uint64_t v) {
    do {
      uint8_t b = v & 0x7f;
      v >>= 7;
      if (v != 0) b |= 0x80;
      out_.push_back(static_cast<char>(b));
    } while (v != 0);
  }
  std::string out_;
};

// A dimension: a fixed size or a symbolic name.
using Dim = std::variant<int64_t, std::string>;

// ValueInfoProto of a float tensor.
inline Message Value(const std::string& name, const std::vector<Dim>& dims) {
  // A length must precede each nested message, so the parts are built from the inside out:
  // dimensions, shape, tensor type, type, then the named value.
  Message shape;
  for (const Dim& d : dims) {
    Message dim;
    if (const auto* v = std::get_if<int64_t>(&d))
      dim.Varint(1, static_cast<uint64_t>(*v));
    else
      dim.Bytes(2, std::get<std::string>(d));
    shape.Sub(1, dim);
  }
  Message tensor;
  tensor.Varint(1, 1).Sub(2, shape);  // elem_type FLOAT
  Message type;
  type.Sub(1, tensor);
  Message value;
  value.Bytes(1, name).Sub(2, type);
  return value;
}

inline Message IntsAttr(const std::string& name, const std::vector<int64_t>& ints) {
  Message a;
  a.Bytes(1, name);
  // The list is written unpacked, one key per number. A negative value is widened to 64 bits and
  // takes ten bytes.
  for (int64_t v : ints) a.Varint(8, static_cast<uint64_t>(v));
  a.Varint(20, 7);  // INTS
  return a;
}

inline Message IntAttr(const std::string& name, int64_t v) {
  Message a;
  a.Bytes(1, name).Varint(3, static_cast<uint64_t>(v)).Varint(20, 2);  // INT
  return a;
}

inline Message Node(const std::string& op, const std::vector<std::string>& inputs,
                    const std::string& output, const std::vector<Message>& attrs = {}) {
  Message n;
  for (const auto& i : inputs) n.Bytes(1, i);
  n.Bytes(2, output).Bytes(3, output + "_node").Bytes(4, op);
  for (const auto& a : attrs) n.Sub(5, a);
  return n;
}

// An INT64 tensor initializer.
inline Message Int64Tensor(const std::string& name, const std::vector<int64_t>& values) {
  Message t;
  t.Varint(1, values.size()).Varint(2, 7).Bytes(8, name);
  std::string raw;
  for (int64_t v : values) {
    // Raw tensor data is little-endian; shifting the bytes out one by one gives that order on any
    // host.
    for (int i = 0; i < 8; ++i) raw.push_back(static_cast<char>(uint64_t(v) >> (8 * i)));
  }
  t.Bytes(9, raw);
  return t;
}

// ModelProto at opset 13.
inline std::string Model(const std::vector<Message>& nodes, const std::vector<Message>& inputs,
                         const std::vector<Message>& outputs,
                         const std::vector<Message>& initializers = {}) {
  Message g;
  for (const auto& n : nodes) g.Sub(1, n);
  g.Bytes(2, "test");
  for (const auto& i : initializers) g.Sub(5, i);
  for (const auto& i : inputs) g.Sub(11, i);
  for (const auto& o : outputs) g.Sub(12, o);
  Message opset;
  // The empty domain is the standard operator set. At version 13 ReduceMean still takes its axes
  // as an attribute, which is how the test models pass them.
  opset.Bytes(1, "").Varint(2, 13);
  Message m;
  m.Varint(1, 7).Bytes(2, "velisk-test").Sub(7, g).Sub(8, opset);
  return m.str();
}

}  // namespace velisk::ocr::onnx
