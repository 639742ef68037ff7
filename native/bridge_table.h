// The one table of bridge operations. The library's dispatch, the UI's typed calls and the
// interface's content hash are all made from it, so the two halves cannot drift apart: a change to
// an id, a name, a mode, a shape or a record field changes the hash, and the UI refuses a library
// whose hash differs from its own.
//
// Depends on the standard library and records.h only; the UI includes it without linking the
// library.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "native/records.h"

namespace vexo::bridge {

// X(id, name, mode, argument, value, error). The id is the 1-based position of the name among all
// names in ascending byte order. Async operations run on the library's worker threads and answer
// on the caller's reply port; Sync ones run on the caller's thread and answer with the return
// value. An error of Never means the operation cannot fail.
#define VEXO_BRIDGE_OPERATIONS(X)                                         \
  X(1, check_update, Async, None, Opt<UpdateView>, Text)                  \
  X(2, core_version, Sync, None, Text, Never)                             \
  X(3, countries, Sync, None, List<CountryView>, Never)                   \
  X(4, daemon_account_info, Async, None, AccountInfo, Text)               \
  X(5, daemon_allow_site, Async, Text, DaemonStatus, Text)                \
  X(6, daemon_connect, Async, Text, DaemonStatus, Text)                   \
  X(7, daemon_create_account, Async, None, DaemonStatus, Text)            \
  X(8, daemon_create_invoice, Async, Text, InvoiceView, Text)             \
  X(9, daemon_delete_account, Async, None, DaemonStatus, Text)            \
  X(10, daemon_disconnect, Async, None, DaemonStatus, Text)               \
  X(11, daemon_install_update, Async, None, Text, Text)                   \
  X(12, daemon_invoice_status, Async, Text, InvoiceView, Text)            \
  X(13, daemon_remove_device, Async, Text, DaemonStatus, Text)            \
  X(14, daemon_rotate_number, Async, None, AccountInfo, Text)             \
  X(15, daemon_select_location, Async, Text, DaemonStatus, Text)          \
  X(16, daemon_set_allow_lan, Async, Bool, DaemonStatus, Text)            \
  X(17, daemon_set_always_require, Async, Bool, DaemonStatus, Text)       \
  X(18, daemon_set_auto_connect, Async, Bool, DaemonStatus, Text)         \
  X(19, daemon_set_block_ads, Async, Bool, DaemonStatus, Text)            \
  X(20, daemon_set_browser_warnings, Async, Bool, DaemonStatus, Text)     \
  X(21, daemon_set_disconnect_after, Async, Opt<U32>, DaemonStatus, Text) \
  X(22, daemon_set_warn_threats, Async, Bool, DaemonStatus, Text)         \
  X(23, daemon_sign_in, Async, Text, DaemonStatus, Text)                  \
  X(24, daemon_sign_out, Async, None, DaemonStatus, Text)                 \
  X(25, daemon_status, Async, None, DaemonStatus, Text)                   \
  X(26, format_account_number, Sync, Text, Text, Text)                    \
  X(27, init_app, Async, None, Nothing, Never)                            \
  X(28, never_asked, Sync, None, List<Text>, Never)                       \
  X(29, plans, Async, None, PlansView, Text)                              \
  X(30, protocols, Sync, None, List<Text>, Never)                         \
  X(31, stored_data, Sync, None, List<Text>, Never)                       \
  X(32, whoami, Async, None, WhoAmIView, Text)

enum class Mode { Async, Sync };

/// Operation ids by name: `OpId::daemon_status`.
enum class OpId : int32_t {
#define VEXO_BRIDGE_OP_ENUM(id, name, mode, arg, value, error) name = id,
  VEXO_BRIDGE_OPERATIONS(VEXO_BRIDGE_OP_ENUM)
#undef VEXO_BRIDGE_OP_ENUM
};

/// Everything one operation's callers need: `Operation<OpId::daemon_connect>::Argument`.
template <OpId Id>
struct Operation;

#define VEXO_BRIDGE_OP_TRAITS(id, name, mode, arg, value, error)     \
  template <>                                                        \
  struct Operation<OpId::name> {                                     \
    static constexpr int32_t kId = id;                               \
    static constexpr std::string_view kName = #name;                 \
    static constexpr Mode kMode = Mode::mode;                        \
    using Argument = arg;                                            \
    using Value = value;                                             \
    using Error = error;                                             \
    static constexpr bool kFallible = !std::is_same_v<error, Never>; \
  };
VEXO_BRIDGE_OPERATIONS(VEXO_BRIDGE_OP_TRAITS)
#undef VEXO_BRIDGE_OP_TRAITS

/// One row of the table as plain data, for lookups by id at run time.
struct OperationRow {
  int32_t id;
  std::string_view name;
  Mode mode;
};

inline constexpr std::array kOperations = {
#define VEXO_BRIDGE_OP_ROW(id, name, mode, arg, value, error) OperationRow{id, #name, Mode::mode},
    VEXO_BRIDGE_OPERATIONS(VEXO_BRIDGE_OP_ROW)
#undef VEXO_BRIDGE_OP_ROW
};

inline constexpr int32_t kOperationCount = static_cast<int32_t>(kOperations.size());

/// The row of `id`, or null for an id outside 1 to 32.
constexpr const OperationRow* find_operation(int32_t id) {
  return id >= 1 && id <= kOperationCount ? &kOperations[static_cast<size_t>(id - 1)] : nullptr;
}

// The interface's canonical text: every record with its typed fields, then every operation row.
// Written by the preprocessor from the same lists, so it is one string literal.
#define VEXO_BRIDGE_FIELD_TEXT(type, name) " " #type " " #name ";"
#define VEXO_BRIDGE_RECORD_TEXT(Name, count) \
  "record " #Name VEXO_RECORD_##Name(VEXO_BRIDGE_FIELD_TEXT) "\n"
#define VEXO_BRIDGE_OP_TEXT(id, name, mode, arg, value, error) \
  "op " #id " " #name " " #mode " " #arg " " #value " " #error "\n"
inline constexpr char kCanonicalText[] =
    VEXO_BRIDGE_RECORDS(VEXO_BRIDGE_RECORD_TEXT) VEXO_BRIDGE_OPERATIONS(VEXO_BRIDGE_OP_TEXT);
#undef VEXO_BRIDGE_OP_TEXT
#undef VEXO_BRIDGE_RECORD_TEXT
#undef VEXO_BRIDGE_FIELD_TEXT

/// 32-bit FNV-1a.
constexpr uint32_t fnv1a(std::string_view bytes) {
  uint32_t hash = 2166136261u;
  for (char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

/// The fingerprint both halves carry: FNV-1a over the canonical text, as a signed 32-bit value.
inline constexpr int32_t kContentHash =
    static_cast<int32_t>(fnv1a(std::string_view(kCanonicalText, sizeof kCanonicalText - 1)));

// --- Compile-time checks of the table ------------------------------------------------------------

namespace table_checks {

constexpr bool ids_contiguous() {
  for (size_t i = 0; i < kOperations.size(); ++i) {
    if (kOperations[i].id != static_cast<int32_t>(i + 1)) return false;
  }
  return true;
}

constexpr bool names_in_byte_order() {
  for (size_t i = 1; i < kOperations.size(); ++i) {
    if (!(kOperations[i - 1].name < kOperations[i].name)) return false;
  }
  return true;
}

constexpr bool sync_ids_are(std::array<int32_t, 6> expected) {
  size_t n = 0;
  for (const auto& row : kOperations) {
    if (row.mode != Mode::Sync) continue;
    if (n == expected.size() || row.id != expected[n]) return false;
    ++n;
  }
  return n == expected.size();
}

template <class Value>
constexpr int count_answering() {
  int n = 0;
#define VEXO_BRIDGE_OP_COUNT(id, name, mode, arg, value, error) \
  n += std::is_same_v<value, Value> ? 1 : 0;
  VEXO_BRIDGE_OPERATIONS(VEXO_BRIDGE_OP_COUNT)
#undef VEXO_BRIDGE_OP_COUNT
  return n;
}

static_assert(kOperations.size() == 32, "the bridge has 32 operations");
static_assert(ids_contiguous(), "operation ids must run 1, 2, 3, ... without gaps");
static_assert(names_in_byte_order(), "operation names must stand in ascending byte order");
static_assert(sync_ids_are({2, 3, 26, 28, 30, 31}),
              "the synchronous operations are ids 2, 3, 26, 28, 30 and 31");
// Seventeen operations answer with a daemon status (ids 5-7, 9, 10, 13, 15-25).
static_assert(count_answering<DaemonStatus>() == 17, "17 operations answer with a DaemonStatus");

}  // namespace table_checks

}  // namespace vexo::bridge
