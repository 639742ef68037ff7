// The signed release list: signature and content checks, versions, the offer, and the fetch.
#include <gtest/gtest.h>

#include <vexo/build_settings.h>
#include "app/core/api/api.h"
#include "app/core/update/update.h"
#include "testing/service_fixture.h"

namespace vexo::update {
namespace {

// The right shape for a checksum, though it is not the hash of any package here. It must stay
// above kDownloads and kPackages, because these globals are initialised from top to bottom and
// both copy it.
const std::string kSum(64, 'a');

// The pieces are joined without escaping, so callers must pass valid JSON fragments. An empty
// `packages` leaves the field out altogether, which exercises its default.
std::string manifest_with(const std::string& version, const std::string& downloads,
                          const std::string& packages = "") {
  std::string m = R"({"version":")" + version + R"(","notes":"fixes","downloads":)" + downloads;
  if (!packages.empty()) m += R"(,"packages":)" + packages;
  return m + "}";
}

const std::string kDownloads =
    R"({"macos":{"url":"https://vexo.example/get","sha256":")" + kSum + R"("}})";
const std::string kPackages =
    R"({"macos":{"file":"VEXO-0.9.0.zip","sha256":")" + kSum + R"(","size":1234}})";

// Folds the result into one string so that a table row can hold either "ok" or the exact error
// text.
std::string verify_text(const std::string& manifest, const std::string& signature,
                        std::string_view key = build::kReleasePublicKey) {
  auto r = verify(manifest, signature, key);
  return r ? "ok" : r.error();
}

// Signs whatever it is given, so a failure seen through this helper comes from the content checks
// after the signature.
std::string verify_signed(const std::string& manifest) {
  return verify_text(manifest, fixture::sign_release(manifest));
}

// This also proves that fixture::sign_release matches build::kReleasePublicKey; without that, the
// other tests that sign a list would stop at the signature error.
TEST(UpdateVerify, AcceptsASignedList) {
  const std::string manifest = manifest_with("0.9.0", kDownloads, kPackages);
  auto list = verify(manifest, fixture::sign_release(manifest), build::kReleasePublicKey);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->version, "0.9.0");
  EXPECT_EQ(list->notes, "fixes");
  EXPECT_EQ(list->downloads.at("macos"), (Download{"https://vexo.example/get", kSum}));
  EXPECT_EQ(list->packages.at("macos"), (Package{"VEXO-0.9.0.zip", kSum, 1234}));
}

TEST(UpdateVerify, TheSignatureCoversTheExactBytes) {
  const std::string manifest = manifest_with("0.9.0", kDownloads);
  const std::string signature = fixture::sign_release(manifest);
  // A trailing space or newline would not change the JSON value, so these two lines fail if the
  // text is ever trimmed or normalised before the signature check.
  EXPECT_EQ(verify_text(manifest + " ", signature), "the release list is not signed by VEXO");
  EXPECT_EQ(verify_text(manifest + "\n", signature), "the release list is not signed by VEXO");
  std::string tampered = manifest;
  // Turns "0.9.0" into "1.9.0". The result is still a well-formed list, so only the signature can
  // give the change away.
  tampered[tampered.find("0.9.0")] = '1';
  EXPECT_EQ(verify_text(tampered, signature), "the release list is not signed by VEXO");
  // A signature of the wrong length is simply not valid.
  const auto bytes = api::base64_decode(signature);
  // An Ed25519 signature has 64 bytes; this drops the last one.
  EXPECT_EQ(verify_text(manifest, api::base64_encode(std::span(bytes->data(), 63))),
            "the release list is not signed by VEXO");
  // The key is checked before the signature, and the signature before the content.
  EXPECT_EQ(verify_text(manifest, signature, ""), "no release key in this build");
  // The base64 is valid but holds 31 bytes, one fewer than a key needs.
  EXPECT_EQ(verify_text(manifest, signature, api::base64_encode(std::string(31, 'k'))),
            "no release key in this build");
  // Both arguments are bad, and the error names the signature, which shows that the JSON was not
  // read first.
  EXPECT_EQ(verify_text("not json", "***"), "the release signature is not base64");
  // Here the signature is well formed but belongs to another text, so the error is still not about
  // the JSON.
  EXPECT_EQ(verify_text("not json", signature), "the release list is not signed by VEXO");
}

// Every manifest is signed properly, so each row reaches the check it is about. Most rows break a
// single rule. The last breaks several at once, and its expected text shows that downloads come
// before packages. The "linux" and "win" rows show that entries for other platforms are checked as
// well. The sizes 536870912 and 536870913 sit on either side of the upper limit.
TEST(UpdateVerify, ChecksTheContentInOrder) {
  const std::string sum = kSum;
  struct Case {
    std::string manifest;
    std::string result;
  } cases[] = {
      {"[]",
       "the release list is not valid: invalid length 0, expected struct Manifest with 4 "
       "elements at line 1 column 2"},
      {R"({"version":"1"})",
       "the release list is not valid: missing field `downloads` at line 1 "
       "column 15"},
      {R"({"version":"1","downloads":[]})",
       "the release list is not valid: invalid type: sequence, expected a map at line 1 column 27"},
      {manifest_with("1.2.3.4.5", kDownloads), "the release list names no version"},
      {manifest_with("v1", kDownloads), "the release list names no version"},
      {manifest_with("", kDownloads), "the release list names no version"},
      {manifest_with(" 1.2 ", kDownloads), "ok"},
      {manifest_with("1", R"({"macos":{"url":"HTTPS://x"}})"),
       "a download in the release list is not https"},
      {manifest_with("1", R"({"linux":{"url":"http://x"}})"),
       "a download in the release list is not https"},
      {manifest_with("1", R"({"macos":{"url":"https://"}})"), "ok"},  // no checksum is fine
      {manifest_with("1", R"({"macos":{"url":"https://x","sha256":"abc"}})"),
       "a checksum in the release list is not SHA-256"},
      {manifest_with("1", kDownloads,
                     R"({"macos":{"file":".zip","sha256":")" + sum + R"(","size":1}})"),
       "a package in the release list has a bad file name"},
      {manifest_with("1", kDownloads,
                     R"({"win":{"file":"a/b","sha256":")" + sum + R"(","size":1}})"),
       "a package in the release list has a bad file name"},
      {manifest_with(
           "1", kDownloads,
           R"({"macos":{"file":"a","sha256":")" + std::string(64, 'g') + R"(","size":1}})"),
       "a checksum in the release list is not SHA-256"},
      {manifest_with("1", kDownloads,
                     R"({"macos":{"file":"a","sha256":")" + sum + R"(","size":0}})"),
       "a package in the release list has a bad size"},
      {manifest_with("1", kDownloads,
                     R"({"macos":{"file":"a","sha256":")" + sum + R"(","size":536870913}})"),
       "a package in the release list has a bad size"},
      {manifest_with(
           "1", kDownloads,
           R"({"macos":{"file":"a","sha256":")" + std::string(64, 'F') + R"(","size":536870912}})"),
       "ok"},
      // Downloads are examined before any package.
      {manifest_with("1", R"({"macos":{"url":"http://x"}})",
                     R"({"macos":{"file":".","sha256":"","size":0}})"),
       "a download in the release list is not https"},
  };
  for (const auto& c : cases) {
    // The manifest is printed on failure because the rows have no names.
    EXPECT_EQ(verify_signed(c.manifest), c.result) << c.manifest;
  }
}

TEST(UpdateVersions, ParseAndCompare) {
  EXPECT_EQ(parse("0.8.30"), (std::vector<uint64_t>{0, 8, 30}));
  // The second part is the largest 64-bit value. The leading plus and the outer spaces are
  // accepted.
  EXPECT_EQ(parse(" +1.18446744073709551615 "), (std::vector<uint64_t>{1, UINT64_MAX}));
  // "1.", ".1" and "1..2" each contain an empty part, "1 .2" has a space that trimming the ends
  // does not reach, and 18446744073709551616 is one more than 64 bits can hold. In "1.+" the sign
  // has no digits after it.
  for (const char* bad : {"", "1.", ".1", "1..2", "1.2.3.4.5", "1 .2", "-1",
                          "1.18446744073709551616", "a", "1.+", "1.++2"}) {
    EXPECT_FALSE(parse(bad)) << bad;
  }
  // "0.10" against "0.9.9" would go wrong in a comparison of text. "0.8" against "0.8.30" covers
  // the shorter candidate whose common parts are equal. The rows with "x" show that an unreadable
  // version on either side gives false.
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  } cases[] = {
      {"0.8.31", "0.8.30", true},    {"0.10", "0.9.9", true},  {"1.0", "1", true},
      {"0.8.30.0", "0.8.30", true},  {"0.9", "0.8.30", true},  {"0.8.30", "0.8.30", false},
      {"0.8.29.9", "0.8.30", false}, {"0.8", "0.8.30", false}, {"x", "0.8.30", false},
      {"0.9", "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
  }
}

// Builds the Manifest by hand, without verify, so only the choice made by offer is under test.
TEST(UpdateOffer, NeedsANewerVersionAndADownload) {
  Manifest m;
  m.version = "0.9";
  m.notes = "n";
  m.downloads["macos"] = Download{"https://x", std::nullopt};
  auto plain = offer(m, "0.8.30", "macos");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (UpdateOffer{"0.9", "n", Download{"https://x", std::nullopt}, std::nullopt}));

  m.packages["macos"] = Package{"a.zip", kSum, 1};
  // Dereferences without a check because the same version and platform already gave an offer
  // above; adding a package cannot take it away.
  EXPECT_EQ(offer(m, "0.8.30", "macos")->package, (Package{"a.zip", kSum, 1}));
  // The version is equal to the current one, so there is no offer.
  EXPECT_FALSE(offer(m, "0.9", "macos"));
  EXPECT_FALSE(offer(m, "0.8.30", "linux"));

  // The version is newer and a package exists, but the downloads map is empty, so offer must
  // return nothing.
  Manifest package_only;
  package_only.version = "0.9";
  package_only.packages["macos"] = Package{"a.zip", kSum, 1};
  EXPECT_FALSE(offer(package_only, "0.8.30", "macos"));
}

TEST(UpdateFileNames, AllowOnlyPlainNames) {
  EXPECT_TRUE(valid_file_name("VEXO-0.9.0_mac.zip"));
  // 128 is the longest length allowed; the list below starts with 129.
  EXPECT_TRUE(valid_file_name(std::string(128, 'a')));
  for (const std::string& bad : {std::string(129, 'a'), std::string(""), std::string(".hidden"),
                                 std::string("a/b"), std::string("a b"), std::string("..")}) {
    EXPECT_FALSE(valid_file_name(bad)) << bad;
  }
}

// --- Client::update against the service ------------------------------------------------------

std::string fetch_outcome(const fixture::Reply& reply) {
  // Each call starts its own service and client, so no answer carries over from one expectation to
  // the next.
  fixture::TestService service;
  service.on("GET", "/v1/updates", reply);
  api::Client client(service.base(), service.pin());
  auto offered = client.update();
  if (!offered) return offered.error().text();
  // Two layers are unwrapped here: the Result was tested above, and this tests the optional inside
  // it. "none" thus means a successful call without an offer.
  if (!*offered) return "none";
  return (*offered)->version + ((*offered)->package ? " with package" : " without package");
}

// The expectations depend on the build settings: build::kVersion must be lower than 0.9.0 but not
// lower than 0.8.30, and build::kPlatform must be "macos", the only key in the two maps.
TEST(ClientUpdate, OffersANewerSignedRelease) {
  using fixture::Reply;
  EXPECT_EQ(fetch_outcome(Reply::json(
                fixture::signed_release_body(manifest_with("0.9.0", kDownloads, kPackages)))),
            "0.9.0 with package");
  EXPECT_EQ(
      fetch_outcome(Reply::json(fixture::signed_release_body(manifest_with("0.9.0", kDownloads)))),
      "0.9.0 without package");
  EXPECT_EQ(
      fetch_outcome(Reply::json(fixture::signed_release_body(manifest_with("0.8.30", kDownloads)))),
      "none");
  // The body is not JSON, so the result shows that a 404 is handled before any decoding.
  EXPECT_EQ(fetch_outcome(Reply::json("<html>not here</html>", 404)), "none");
  // With an empty body the text falls back to the status number; the next case shows that an
  // `error` field in the body takes its place.
  EXPECT_EQ(fetch_outcome(Reply::json("", 503)), "the VEXO service answered 503");
  EXPECT_EQ(fetch_outcome(Reply::json(R"({"error":"maintenance"})", 503)), "maintenance");
}

TEST(ClientUpdate, RefusesAListItCannotTrust) {
  using fixture::Reply;
  const std::string manifest = manifest_with("0.9.0", kDownloads);
  std::string forged = fixture::signed_release_body(manifest);
  // The edit is made after signing and keeps the length, so the body remains valid JSON and only
  // the signature no longer fits. The version 9.9.9 would be offered if the check were skipped.
  forged.replace(forged.find("0.9.0"), 5, "9.9.9");
  EXPECT_EQ(fetch_outcome(Reply::json(forged)),
            "the VEXO service could not be reached (the release list is not signed by VEXO)");
  // The answer itself lacks a field, so this fails while the envelope is decoded, before verify is
  // called. The text begins in the same way as for the forged list.
  EXPECT_EQ(fetch_outcome(Reply::json(R"({"manifest":"{}"})")),
            "the VEXO service could not be reached (unexpected answer: missing field `signature` "
            "at line 1 column 17)");
}

}  // namespace
}  // namespace vexo::update
