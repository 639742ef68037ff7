// The bridge's byte codec and result envelope, shared by both halves.
//
//   bool 1 byte (readers: non-zero is true) | u8 1 | u32 4 LE | u64 8 LE | length/count 4 LE, read
//   as signed | text: length then UTF-8 bytes | option: presence byte, then the value | list:
//   count, then the items | record: its fields in order | nothing: no bytes.
//
// An envelope is one kind byte (0 success, 1 error, 2 end of stream, 3 panic) and the value, the
// error text or the panic text. Readers bound every read by the buffer length in 64-bit arithmetic,
// refuse negative lengths and counts, never reserve room from a count read off the wire, and check
// texts strictly as UTF-8. Nothing here throws; a failed read or write leaves the codec failed with
// a fixed message that never quotes the bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/core/base/text.h"
#include "native/bridge_table.h"
#include "native/records.h"

namespace vexo::bridge {

static_assert(std::endian::native == std::endian::little, "the bridge codec is little-endian");

enum class EnvelopeKind : uint8_t { Success = 0, Error = 1, EndOfStream = 2, Panic = 3 };

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool kIsList = false;
template <class T>
inline constexpr bool kIsList<std::vector<T>> = true;

// --- Writing
// ---------------------------------------------------------------------------------------

/// Growth of the library's own envelopes: malloc'd memory that the bridge hands over without a
/// copy and that is released with free().
struct MallocGrowth {
  static uint8_t* grow(uint8_t* data, size_t /*old_size*/, size_t new_size) {
    return static_cast<uint8_t*>(std::realloc(data, new_size));
  }
  static void release(uint8_t* data, size_t /*size*/) { std::free(data); }
};

/// Appends encoded values to a growing byte buffer. `Growth` decides where the bytes live (the UI
/// grows buffers obtained from the library). A value that cannot be written (a text or list longer
/// than a signed 32-bit length, or no memory) fails the writer for good.
template <class Growth>
class BasicWriter {
 public:
  BasicWriter() = default;
  BasicWriter(const BasicWriter&) = delete;
  BasicWriter& operator=(const BasicWriter&) = delete;
  ~BasicWriter() {
    if (data_ != nullptr) Growth::release(data_, capacity_);
  }

  bool ok() const { return ok_; }
  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }
  size_t capacity() const { return capacity_; }

  void bytes(const void* p, size_t n) {
    if (n == 0 || !room(n)) return;
    std::memcpy(data_ + size_, p, n);
    size_ += n;
  }
  void u8(uint8_t v) {
    if (!room(1)) return;
    data_[size_++] = v;
  }
  void u32(uint32_t v) { fixed<4>(&v); }
  void u64(uint64_t v) { fixed<8>(&v); }
  /// A length or count; refuses what a signed 32-bit reader could not take.
  void length(size_t n) {
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      ok_ = false;
      return;
    }
    u32(static_cast<uint32_t>(n));
  }

  /// Makes room for exactly `n` more bytes when there is less, so that a writer that knows its
  /// final size allocates once and needs no shrinking.
  void reserve_exact(size_t n) {
    if (!ok_ || capacity_ - size_ >= n) return;
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - size_) {
      ok_ = false;
      return;
    }
    uint8_t* grown = Growth::grow(data_, capacity_, size_ + n);
    if (grown == nullptr) {
      ok_ = false;
      return;
    }
    data_ = grown;
    capacity_ = size_ + n;
  }

  /// Shrinks the storage to the exact size and hands it over; the writer is empty afterwards.
  /// Null when the writer failed or holds nothing.
  uint8_t* release(size_t* size) {
    if (!ok_ || size_ == 0) {
      *size = 0;
      return nullptr;
    }
    if (capacity_ != size_) {
      if (uint8_t* exact = Growth::grow(data_, capacity_, size_)) {
        data_ = exact;
        capacity_ = size_;
      }
    }
    uint8_t* out = data_;
    *size = size_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return out;
  }

 private:
  // Whether `n` more bytes fit, growing when they do not; the common case is one comparison.
  bool room(size_t n) { return ok_ && (capacity_ - size_ >= n || reserve(n)); }
  template <size_t N>
  void fixed(const void* p) {
    if (!room(N)) return;
    std::memcpy(data_ + size_, p, N);  // a constant size: a plain store
    size_ += N;
  }
  bool reserve(size_t n) {
    if (capacity_ - size_ >= n) return true;
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - size_) {
      ok_ = false;
      return false;
    }
    size_t want = capacity_ < 64 ? 64 : capacity_ * 2;
    while (want < size_ + n) want *= 2;
    uint8_t* grown = Growth::grow(data_, capacity_, want);
    if (grown == nullptr) {
      ok_ = false;
      return false;
    }
    data_ = grown;
    capacity_ = want;
    return true;
  }

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool ok_ = true;
};

using Writer = BasicWriter<MallocGrowth>;

/// WireEncode: appends `value` in the codec.
template <class W, class T>
void encode(W& w, const T& value) {
  if constexpr (std::is_same_v<T, None> || std::is_same_v<T, Nothing>) {
  } else if constexpr (std::is_same_v<T, bool>) {
    w.u8(value ? 1 : 0);
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    w.u8(value);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    w.u32(value);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    w.u64(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.length(value.size());
    w.bytes(value.data(), value.size());
  } else if constexpr (kIsOptional<T>) {
    w.u8(value ? 1 : 0);
    if (value) encode(w, *value);
  } else if constexpr (kIsList<T>) {
    w.length(value.size());
    for (const auto& item : value) encode(w, item);
  } else {
    static_assert(kIsRecord<T>, "no wire encoding for this type");
    RecordInfo<T>::visit(value, [&w](const auto& field) { encode(w, field); });
  }
}

/// The number of bytes `encode` writes for `value`.
template <class T>
size_t encoded_size(const T& value) {
  if constexpr (std::is_same_v<T, None> || std::is_same_v<T, Nothing>) {
    return 0;
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, uint8_t>) {
    return 1;
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return 4;
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return 8;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return 4 + value.size();
  } else if constexpr (kIsOptional<T>) {
    return 1 + (value ? encoded_size(*value) : 0);
  } else if constexpr (kIsList<T>) {
    size_t n = 4;
    for (const auto& item : value) n += encoded_size(item);
    return n;
  } else {
    static_assert(kIsRecord<T>, "no wire encoding for this type");
    size_t n = 0;
    RecordInfo<T>::visit(value, [&n](const auto& field) { n += encoded_size(field); });
    return n;
  }
}

// --- Reading
// ---------------------------------------------------------------------------------------

/// Reads values from `[data, data + limit)`. The first failure sticks; `error()` then names its
/// kind in fixed words.
class Reader {
 public:
  Reader(const uint8_t* data, int64_t limit) : data_(data), limit_(limit < 0 ? 0 : limit) {}

  bool ok() const { return error_ == nullptr; }
  const char* error() const { return error_; }
  int64_t position() const { return position_; }
  int64_t remaining() const { return limit_ - position_; }

  void fail(const char* why) {
    if (error_ == nullptr) error_ = why;
  }

  /// The next `n` bytes, or null (and the reader failed) when they are not all there.
  const uint8_t* take(int64_t n) {
    if (!ok()) return nullptr;
    if (n < 0) {
      fail("a length or count is negative");
      return nullptr;
    }
    if (n > limit_ - position_) {  // limit_ <= 2^31 and 0 <= position_ <= limit_: no overflow
      fail("the buffer ends before the value does");
      return nullptr;
    }
    const uint8_t* p = data_ + position_;
    position_ += n;
    return p;
  }

  bool u8(uint8_t& out) {
    const uint8_t* p = take(1);
    if (p == nullptr) return false;
    out = *p;
    return true;
  }
  bool u32(uint32_t& out) {
    const uint8_t* p = take(4);
    if (p == nullptr) return false;
    std::memcpy(&out, p, 4);
    return true;
  }
  bool u64(uint64_t& out) {
    const uint8_t* p = take(8);
    if (p == nullptr) return false;
    std::memcpy(&out, p, 8);
    return true;
  }
  /// A length or count: signed 32-bit, never negative.
  bool length(int64_t& out) {
    uint32_t raw = 0;
    if (!u32(raw)) return false;
    out = static_cast<int32_t>(raw);
    if (out < 0) {
      fail("a length or count is negative");
      return false;
    }
    return true;
  }

 private:
  const uint8_t* data_;
  int64_t limit_;
  int64_t position_ = 0;
  const char* error_ = nullptr;
};

/// WireDecode: reads one value at the reader's position into `out`; false when the reader failed.
template <class T>
bool decode(Reader& r, T& out) {
  if constexpr (std::is_same_v<T, None> || std::is_same_v<T, Nothing>) {
    return r.ok();
  } else if constexpr (std::is_same_v<T, bool>) {
    uint8_t b = 0;
    if (!r.u8(b)) return false;
    out = b != 0;
    return true;
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return r.u8(out);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return r.u32(out);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return r.u64(out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    int64_t n = 0;
    if (!r.length(n)) return false;
    const uint8_t* p = r.take(n);
    if (p == nullptr) return false;
    std::string_view bytes(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    if (!text::valid_utf8(bytes)) {
      r.fail("a text is not UTF-8");
      return false;
    }
    out.assign(bytes);
    return true;
  } else if constexpr (kIsOptional<T>) {
    uint8_t present = 0;
    if (!r.u8(present)) return false;
    if (present == 0) {
      out.reset();
      return true;
    }
    typename T::value_type value{};
    if (!decode(r, value)) return false;
    out = std::move(value);
    return true;
  } else if constexpr (kIsList<T>) {
    int64_t n = 0;
    if (!r.length(n)) return false;
    // No reserve(n): the count is the peer's word. Every item takes at least one byte, so a false
    // count ends at the buffer's end after at most that many items.
    out.clear();
    for (int64_t i = 0; i < n; ++i) {
      typename T::value_type item{};
      if (!decode(r, item)) return false;
      out.push_back(std::move(item));
    }
    return true;
  } else {
    static_assert(kIsRecord<T>, "no wire decoding for this type");
    bool ok = true;
    RecordInfo<T>::visit(out, [&](auto& field) { ok = ok && decode(r, field); });
    return ok;
  }
}

// --- Envelopes -----------------------------------------------------------------------------------

/// Appends the envelope of a success value.
template <class W, class V>
void encode_success(W& w, const V& value) {
  w.reserve_exact(1 + encoded_size(value));
  w.u8(static_cast<uint8_t>(EnvelopeKind::Success));
  encode(w, value);
}

/// Appends the envelope of an error (kind 1) or a panic (kind 3) with its text.
template <class W>
void encode_text_envelope(W& w, EnvelopeKind kind, std::string_view text) {
  w.reserve_exact(5 + text.size());
  w.u8(static_cast<uint8_t>(kind));
  w.length(text.size());
  w.bytes(text.data(), text.size());
}

/// A decoded answer of operation `Id`: the value on success, the text of an error or a panic, or
/// `malformed` when the bytes are no envelope of this operation (a bad kind byte, a short or
/// over-long value, a text that is not UTF-8).
template <OpId Id>
struct Answer {
  using Value = typename Operation<Id>::Value;
  enum class Kind { Success, Error, Panic, Malformed } kind = Kind::Malformed;
  Value value{};
  std::string text;  // the error or panic text; the reader's complaint when malformed
};

/// Decodes the envelope `[data, data + size)` as an answer of operation `Id`. The whole buffer
/// must be taken by the envelope.
template <OpId Id>
Answer<Id> decode_answer(const uint8_t* data, int64_t size) {
  using A = Answer<Id>;
  A answer;
  Reader r(data, size);
  uint8_t kind = 0;
  bool read = r.u8(kind);
  if (read && kind == 0) {
    read = decode(r, answer.value);
    answer.kind = A::Kind::Success;
  } else if (read && (kind == 1 || kind == 3)) {
    read = decode(r, answer.text);
    answer.kind = kind == 1 ? A::Kind::Error : A::Kind::Panic;
  } else if (read) {
    r.fail("an envelope of an unknown kind");
  }
  if (r.ok() && r.remaining() != 0) r.fail("bytes after the end of the envelope");
  if (!r.ok()) {
    answer = A{};
    answer.kind = A::Kind::Malformed;
    answer.text = r.error();
  }
  return answer;
}

/// Encodes the argument of operation `Id` (nothing for an operation without one).
template <OpId Id, class W>
void encode_argument(W& w, const typename Operation<Id>::Argument& argument) {
  encode(w, argument);
}

}  // namespace vexo::bridge
