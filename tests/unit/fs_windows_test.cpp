// The Windows file layer against the real system calls: long paths, file
// ids, read-only files, renames that never replace, and listings that never
// follow links.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text_case.h"
#include "test_util.h"
#include "util/paths.h"

namespace halvo::platform {
namespace {

TEST(FsWin, PathsBeyondMaxPathWork) {
  test::TempDir t;
  std::string dir = t.path();
  while (dir.size() < 300) dir = joinPath(dir, std::string(40, 'd'));
  ASSERT_TRUE(makeDirs(dir).ok());
  const std::string file = joinPath(dir, "long.txt");
  // Confirms that the file path itself really is past that limit.
  ASSERT_GT(file.size(), 260u);
  ASSERT_TRUE(writeNewFile(file, "far down").ok());
  auto text = readFile(file);
  ASSERT_TRUE(text.ok()) << text.err.text();
  EXPECT_EQ(text.value, "far down");
  std::vector<DirEntry> ents;
  ASSERT_TRUE(readDir(dir, ents));
  ASSERT_EQ(ents.size(), 1u);
  EXPECT_EQ(ents[0].name, "long.txt");
  // Rename and removal also work at that depth, and lstat confirms the file is gone.
  EXPECT_TRUE(renameNoReplace(file, file + ".2").ok());
  EXPECT_TRUE(removeFile(file + ".2").ok());
  EXPECT_FALSE(lstatPath(file + ".2").exists);
}

TEST(FsWin, ListingIdsAreTheFilesIdsAndHardLinksShareThem) {
  test::TempDir t;
  // b is a hard link to a, and c is a separate file with the same nine bytes of content.
  const std::string a = t.file("a.txt", "same file"), b = t.link("b.txt", a), c = t.file("c.txt", "same file");
  std::vector<DirEntry> ents;
  bool complete = false;
  // With the extra arguments the listing must report itself complete and fill in each entry's
  // type, size and id.
  ASSERT_TRUE(readDir(t.path(), ents, true, &complete));
  EXPECT_TRUE(complete);
  ASSERT_EQ(ents.size(), 3u);
  for (const auto& e : ents) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.type, EntryType::File);
    ASSERT_TRUE(e.infoOk);
    EXPECT_EQ(e.size, 9);
    // The id a listing gives must be the one lstat gives for the same name.
    EXPECT_TRUE(sameFile(e.id, lstatPath(joinPath(t.path(), e.name)).id));
  }
  EXPECT_TRUE(sameFile(lstatPath(a).id, lstatPath(b).id));
  // Equal content does not make equal ids.
  EXPECT_FALSE(sameFile(lstatPath(a).id, lstatPath(c).id));
}

TEST(FsWin, ReadOnlyFilesAreMadeAndRemovedLikeOthers) {
  test::TempDir t;
  const std::string p = joinPath(t.path(), "ro.txt");
  // Mode 0444 lacks the owner-write bit, which is what must set the read-only attribute.
  ASSERT_TRUE(writeNewFile(p, "keep me", 0444).ok());
  // (Wine running as root may still let it be written: the attribute is what counts.)
  const std::wstring w(p.begin(), p.end());
  EXPECT_TRUE(GetFileAttributesW(w.c_str()) & FILE_ATTRIBUTE_READONLY) << "without the owner-write bit";
  EXPECT_EQ(readFile(p).value, "keep me");
  // Removal must succeed despite the read-only attribute.
  EXPECT_TRUE(removeFile(p).ok());
  EXPECT_FALSE(lstatPath(p).exists);
}

TEST(FsWin, RenameNeverReplacesAndReplaceFileDoes) {
  test::TempDir t;
  const std::string a = t.file("a.txt", "A"), b = t.file("b.txt", "B");
  // The target exists, so the rename fails with Exists and its own message, and b keeps its
  // content.
  Err e = renameNoReplace(a, b);
  EXPECT_TRUE(e.is(ErrKind::Exists));
  EXPECT_EQ(e.text(), "a file with that name is already there");
  EXPECT_EQ(readFile(b).value, "B");
  // replaceFile does overwrite the target and takes the source away.
  EXPECT_TRUE(replaceFile(a, b).ok());
  EXPECT_EQ(readFile(b).value, "A");
  EXPECT_FALSE(lstatPath(a).exists);
  // A missing source reports NotFound.
  EXPECT_TRUE(renameNoReplace(joinPath(t.path(), "gone.txt"), a).is(ErrKind::NotFound));
}

TEST(FsWin, TimesStatsAndRealPath) {
  test::TempDir t;
  const std::string p = t.file("Sub/Mixed Case.txt", "12345");
  // The time is in milliseconds and must come back from statPath exact to the millisecond.
  ASSERT_TRUE(setFileTimes(p, 1600000000123).ok());
  FileStat st = statPath(p);
  EXPECT_TRUE(st.exists && st.isFile && !st.isDir && !st.isLink);
  EXPECT_EQ(st.size, 5);
  EXPECT_EQ(st.mtimeMs, 1600000000123);
  EXPECT_TRUE(statPath(t.path()).isDir);
  // The input differs in case, uses backslashes and a ".." step. The result is compared
  // lowercased, so only its case is left free.
  auto real = realPath(joinPath(t.path(), "sub\\..\\Sub\\mixed case.txt"));
  ASSERT_TRUE(real.ok()) << real.err.text();
  EXPECT_EQ(halvo::lowerText(real.value), halvo::lowerText(p)) << "no \\\\?\\ prefix, dots resolved";
  EXPECT_FALSE(realPath(joinPath(t.path(), "missing")).ok());
  // sameVolume must answer for a target that does not exist yet.
  EXPECT_TRUE(sameVolume(p, joinPath(t.path(), "not yet made\\x.txt")));
}

TEST(FsWin, OpenRegularRefusesFolders) {
  test::TempDir t;
  const std::string d = t.dir("folder");
  EXPECT_FALSE(File::openRegular(d).ok());
  auto f = File::openRegular(t.file("f.bin", "x"));
  ASSERT_TRUE(f.ok());
  char c = 0;
  EXPECT_EQ(f.value.readAt(&c, 1, 0).value, 1u);
  EXPECT_EQ(c, 'x');
  // Reading at offset 5 of a one-byte file gives zero bytes rather than an error.
  EXPECT_EQ(f.value.readAt(&c, 1, 5).value, 0u) << "past the end";
}

// The access list of a security descriptor: who may do what, and whether it
// inherits from the parent folder.
struct AccessList {
  // SID string of the owner, left empty when it cannot be read.
  std::string owner;
  // Set from SE_DACL_PROTECTED, which blocks entries inherited from the parent.
  bool protectedFromParent = false;
  std::vector<std::string> allowed;  // SIDs in string form, one per allow entry
  // Counts the deny entries; their SIDs are not kept.
  int denied = 0;
  bool inherits = true;  // every entry passes on to files and folders below
};

// A SID's string form is ASCII.
std::string ascii(const wchar_t* text) {
  std::string out;
  // Narrows each wide character by a cast, which leaves ASCII unchanged.
  for (; *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

AccessList accessListOf(const std::string& path) {
  AccessList out;
  std::wstring w = test::TempDir::fsPath(path).wstring();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  PSID owner = nullptr;
  // On failure the defaults come back: an empty owner, no entries, and inherits still true.
  if (GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return out;
  LPWSTR ownerText = nullptr;
  if (owner && ConvertSidToStringSidW(owner, &ownerText)) {
    out.owner = ascii(ownerText);
    LocalFree(ownerText);
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(sd, &control, &revision)) out.protectedFromParent = (control & SE_DACL_PROTECTED);
  // A null DACL skips the loop and leaves the lists empty.
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* head = static_cast<ACE_HEADER*>(ace);
    // An entry missing either object or container inheritance marks the whole list as not
    // inheriting.
    if ((head->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
      out.inherits = false;
    if (head->AceType == ACCESS_DENIED_ACE_TYPE) ++out.denied;
    // Entry types other than allow, including the deny ones just counted, go no further.
    if (head->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    LPWSTR text = nullptr;
    // The SID of an allow entry starts at SidStart inside the entry.
    if (ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text)) {
      out.allowed.push_back(ascii(text));
      LocalFree(text);
    }
  }
  // owner and dacl point into sd, so nothing may read them after this.
  LocalFree(sd);
  return out;
}

std::string currentUserSidText() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<unsigned char> buf(256);
  DWORD len = 0;
  std::string out;
  // One call with a 256-byte buffer; when it fails, the result stays empty.
  if (GetTokenInformation(token, TokenUser, buf.data(), static_cast<DWORD>(buf.size()), &len)) {
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) {
      out = ascii(text);
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return out;
}

// Whether the system keeps an access list given to a folder: Windows does;
// Wine takes one and keeps none.
bool keepsAccessLists(const std::string& dir) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  // Builds the well-known Everyone SID, S-1-1-0, which the check below expects back.
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) return false;
  EXPLICIT_ACCESSW ea{};
  ea.grfAccessPermissions = GENERIC_READ;
  ea.grfAccessMode = SET_ACCESS;
  ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  ea.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  ea.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  PACL acl = nullptr;
  bool kept = false;
  if (SetEntriesInAclW(1, &ea, nullptr, &acl) == ERROR_SUCCESS) {
    std::wstring w = test::TempDir::fsPath(dir).wstring();
    // The protected flag stops inherited entries from joining, so a system that keeps the list
    // reports exactly the one allow entry. The probe folder's own list is replaced.
    if (SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS)
      kept = accessListOf(dir).allowed == std::vector<std::string>{"S-1-1-0"};
    LocalFree(acl);
  }
  FreeSid(everyone);
  return kept;
}

TEST(FsWin, DataFolderIsKeptToItsUserByItsAccessList) {
  test::TempDir t;
  // The probe folder is scratch, since the check overwrites its list.
  if (!keepsAccessLists(t.dir("probe"))) GTEST_SKIP() << "this system (Wine) keeps no access list on files";
  const std::string me = currentUserSidText();
  ASSERT_FALSE(me.empty());
  // One path has parents that do not exist yet, so makePrivateDir must create them. The other
  // folder is made first, so its inherited list must be replaced.
  for (const char* rel : {"new\\deeper\\Halvo", "existing"}) {
    const std::string p = joinPath(t.path(), rel);
    if (std::string(rel) == "existing") {
      ASSERT_TRUE(makeDirs(p).ok());
      EXPECT_FALSE(accessListOf(p).protectedFromParent) << "a fresh folder inherits from its parent";
    }
    ASSERT_TRUE(makePrivateDir(p).ok()) << rel;
    AccessList acl = accessListOf(p);
    // The folder must end up owned by the current user and cut off from the parent, with one allow
    // entry for that user, no deny entries, and every entry passed on to children.
    EXPECT_EQ(acl.owner, me) << rel;
    EXPECT_TRUE(acl.protectedFromParent) << rel;
    EXPECT_EQ(acl.allowed, std::vector<std::string>{me}) << rel;
    EXPECT_EQ(acl.denied, 0) << rel;
    EXPECT_TRUE(acl.inherits) << rel;
    // What Halvo writes inside gets the same list.
    const std::string file = joinPath(p, "session.txt");
    ASSERT_TRUE(writeNewFile(file, "token").ok());
    // The new file gets its list by inheritance from the folder.
    EXPECT_EQ(accessListOf(file).allowed, std::vector<std::string>{me}) << rel;
  }
  // A path that names a file, not a folder, is refused.
  EXPECT_FALSE(makePrivateDir(t.file("a-file", "x")).ok());
}

}  // namespace
}  // namespace halvo::platform

#endif  // _WIN32
