#include "files/sha256.h"

#include <gtest/gtest.h>

#include "test_util.h"
#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace halvo {
namespace {

using test::noise;

// Both engines; on a processor without the SHA extensions ShaNi runs the
// library engine, and every test still holds.
const Sha256Impl kImpls[] = {Sha256Impl::Library, Sha256Impl::ShaNi};

const char* nameOf(Sha256Impl impl) {
  switch (impl) {
    case Sha256Impl::Auto: return "auto";
    case Sha256Impl::Library: return "library";
    case Sha256Impl::ShaNi: return "sha-ni";
  }
  return "?";
}

// The system library's one-shot digest (OpenSSL; BCrypt on Windows): the
// reference that shares no code with ours.
std::string reference(const std::string& s) {
  Sha256::Digest d{};
#ifdef _WIN32
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE h = nullptr;
  if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return "no BCrypt";
  bool ok =
      BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0) == 0 &&
      BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())), static_cast<ULONG>(s.size()), 0) == 0 &&
      BCryptFinishHash(h, d.data(), static_cast<ULONG>(d.size()), 0) == 0;
  if (h) BCryptDestroyHash(h);
  BCryptCloseAlgorithmProvider(alg, 0);
  if (!ok) return "BCrypt failed";
#else
  unsigned len = 0;
  EVP_Digest(s.data(), s.size(), d.data(), &len, EVP_sha256(), nullptr);
#endif
  return toHex(d);
}

// Feeds s in chunks whose sizes cycle through `chunks`.
std::string oneStream(const std::string& s, Sha256Impl impl, std::span<const size_t> chunks) {
  Sha256 h(impl);
  size_t at = 0;
  for (size_t i = 0; at < s.size(); ++i) {
    size_t n = std::min(chunks[i % chunks.size()], s.size() - at);
    h.update(s.data() + at, n);
    at += n;
  }
  return toHex(h.finish());
}

// Feeds a and b through one Sha256x2: equal chunks in pairs while both have
// bytes left, then the rest of the longer one alone.
std::pair<std::string, std::string> twoStreams(const std::string& a, const std::string& b, Sha256Impl impl,
                                               std::span<const size_t> chunks) {
  Sha256x2 h(impl);
  size_t at = 0, i = 0;
  size_t common = std::min(a.size(), b.size());
  for (; at < common; ++i) {
    size_t n = std::min(chunks[i % chunks.size()], common - at);
    h.update(a.data() + at, b.data() + at, n);
    at += n;
  }
  const std::string& longer = a.size() > b.size() ? a : b;
  Sha256& alone = h.stream(a.size() > b.size() ? 0 : 1);
  for (; at < longer.size(); ++i) {
    size_t n = std::min(chunks[i % chunks.size()], longer.size() - at);
    alone.update(longer.data() + at, n);
    at += n;
  }
  return {toHex(h.stream(0).finish()), toHex(h.stream(1).finish())};
}

const size_t kWhole[] = {size_t(1) << 30};
const size_t kOdd[] = {1, 7, 63, 65, 1000, 4097, 64};

TEST(Sha256, NistVectors) {
  const std::pair<std::string, const char*> vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (Sha256Impl impl : kImpls) {
    for (size_t i = 0; i < std::size(vectors); ++i) {
      const auto& [msg, want] = vectors[i];
      const auto& [other, otherWant] = vectors[(i + 1) % std::size(vectors)];
      EXPECT_EQ(oneStream(msg, impl, kWhole), want) << nameOf(impl) << " #" << i;
      EXPECT_EQ(oneStream(msg, impl, kOdd), want) << nameOf(impl) << " #" << i;
      // Paired with itself (hashed together all the way) and with another.
      auto [a, b] = twoStreams(msg, msg, impl, kOdd);
      EXPECT_EQ(a, want) << nameOf(impl) << " twin #" << i;
      EXPECT_EQ(b, want) << nameOf(impl) << " twin #" << i;
      auto [c, d] = twoStreams(msg, other, impl, kOdd);
      EXPECT_EQ(c, want) << nameOf(impl) << " pair #" << i;
      EXPECT_EQ(d, otherWant) << nameOf(impl) << " pair #" << i;
    }
  }
}

TEST(Sha256, MatchesOpenSslAroundEveryBoundary) {
  // Block and padding edges: 55 is the longest message padded in one block,
  // 56 the shortest that needs two; then the same one block later, and the
  // size of a read buffer.
  const size_t lengths[] = {0,   1,   55,  56,  63,   64,   65,   119,           120,     127,          128,
                            129, 183, 184, 191, 1000, 4096, 4159, (1 << 20) - 1, 1 << 20, (1 << 20) + 1};
  const size_t n = std::size(lengths);
  std::vector<std::string> msgs, want;
  for (size_t i = 0; i < n; ++i) {
    msgs.push_back(noise(lengths[i], static_cast<uint32_t>(i)));
    want.push_back(reference(msgs.back()));
  }
  for (Sha256Impl impl : kImpls) {
    for (size_t i = 0; i < n; ++i) {
      const std::string ctx = std::string(nameOf(impl)) + " length " + std::to_string(lengths[i]);
      EXPECT_EQ(oneStream(msgs[i], impl, kWhole), want[i]) << ctx;
      EXPECT_EQ(oneStream(msgs[i], impl, kOdd), want[i]) << ctx;
      // The same length with other content, then a partner of another length.
      std::string same = noise(lengths[i], 1000 + static_cast<uint32_t>(i));
      auto [a, b] = twoStreams(msgs[i], same, impl, kWhole);
      EXPECT_EQ(a, want[i]) << ctx << ", equal pair";
      EXPECT_EQ(b, reference(same)) << ctx << ", equal pair";
      size_t j = n - 1 - i;
      auto [c, d] = twoStreams(msgs[i], msgs[j], impl, kOdd);
      EXPECT_EQ(c, want[i]) << ctx << " with " << lengths[j];
      EXPECT_EQ(d, want[j]) << ctx << " with " << lengths[j];
    }
  }
}

TEST(Sha256, PairsOutOfStepAndAfterAFinish) {
  std::string a = noise(5000, 1), b = noise(5000, 2), c = noise(3000, 3);
  for (Sha256Impl impl : kImpls) {
    Sha256x2 h(impl);
    // The first stream runs 5 bytes ahead, so pairs cannot share blocks.
    h.stream(0).update(a.data(), 5);
    h.update(a.data() + 5, b.data(), 4000);
    h.stream(0).update(a.data() + 4005, 995);
    h.stream(1).update(b.data() + 4000, 1000);
    EXPECT_EQ(toHex(h.stream(0).finish()), reference(a)) << nameOf(impl);
    // The finished stream starts over and pairs with the other one again.
    h.update(c.data(), b.data(), 0);
    h.update(c.data(), c.data(), c.size());
    EXPECT_EQ(toHex(h.stream(0).finish()), reference(c)) << nameOf(impl);
    EXPECT_EQ(toHex(h.stream(1).finish()), reference(b + c)) << nameOf(impl);
  }
}

TEST(Sha256, SavedStateGoesOnUnderEitherEngine) {
  std::string msg = noise(200000, 9);
  const std::string want = reference(msg);
  const size_t head = 65536;
  for (Sha256Impl from : kImpls) {
    Sha256 first(from);
    first.update(msg.data(), head - 1);
    EXPECT_FALSE(first.state().has_value()) << "a partial block is pending";
    first.update(msg.data() + head - 1, 1);
    auto saved = first.state();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->bytes, head);
    for (Sha256Impl to : kImpls) {
      const std::string ctx = std::string(nameOf(from)) + " -> " + nameOf(to);
      Sha256 again(*saved, to);
      again.update(msg.data() + head, msg.size() - head);
      EXPECT_EQ(toHex(again.finish()), want) << ctx;
      // finish starts over from nothing, not from the saved state.
      EXPECT_EQ(toHex(again.finish()), reference("")) << ctx;

      std::string other = noise(head + 300, 10);
      Sha256 otherHead(from);
      otherHead.update(other.data(), head);
      Sha256x2 pair(*saved, *otherHead.state(), to);
      pair.update(msg.data() + head, other.data() + head, 300);
      pair.stream(0).update(msg.data() + head + 300, msg.size() - head - 300);
      EXPECT_EQ(toHex(pair.stream(0).finish()), want) << ctx;
      EXPECT_EQ(toHex(pair.stream(1).finish()), reference(other)) << ctx;
    }
  }
  // A fresh hasher's state is the starting point.
  auto fresh = Sha256().state();
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(toHex(Sha256(*fresh).finish()), reference(""));
}

TEST(Sha256, EngineChoice) {
  const Sha256Impl fast = sha256ShaNiAvailable() ? Sha256Impl::ShaNi : Sha256Impl::Library;
  EXPECT_EQ(Sha256().impl(), fast);
  EXPECT_EQ(Sha256(Sha256Impl::ShaNi).impl(), fast);
  EXPECT_EQ(Sha256(Sha256Impl::Library).impl(), Sha256Impl::Library);
  Sha256x2 pair(Sha256Impl::Library);
  EXPECT_EQ(pair.stream(0).impl(), Sha256Impl::Library);
  EXPECT_EQ(pair.stream(1).impl(), Sha256Impl::Library);
}

}  // namespace
}  // namespace halvo
