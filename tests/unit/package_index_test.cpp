// A line's newest patch from the package index: the pure resolution, the index's JSON page, pip's
// settings that choose the index, the real index over a fake HTTP client and its cache, and the
// spark task's use of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "blocks.h"
#include "catalogue/index_lines.h"
#include "catalogue_meaning.h"
#include "compat/index_cache.h"
#include "compat/real_package_index.h"
#include "environment/pip_config.h"
#include "fakes.h"
#include "probes/simple_index.h"
#include "project/project_sync.h"

namespace plo::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

TEST(LineVersion, NewestFinalPatchOfCatalogueAndIndexUnlessTheInstalledOneIsAsNew) {
  const std::string line = "4.0";
  const std::string ahead = newer_patch(line), further = newer_patch(line, 2);
  const struct {
    std::vector<std::string> listed;
    std::optional<std::string> installed;
    std::optional<std::string> expected;
  } cases[] = {
      {{}, std::nullopt, newest(line)},
      {{ahead, further, "4.0.0"}, std::nullopt, further},
      // Ordered as versions, not as texts ("4.0.14" after "4.0.6").
      {{newer_patch(line, 10), further}, std::nullopt, newer_patch(line, 10)},
      // Pre-, post-, dev-releases and local labels are not a line's patch.
      {{ahead + "rc1", ahead + ".dev0", ahead + ".post1", ahead + "+corp", "1!" + ahead},
       std::nullopt,
       newest(line)},
      // An installed patch of the line at least as new stays; an older one or another line's
      // does not.
      {{}, ahead, ahead},
      {{further}, ahead, further},
      {{}, newer_patch("4.1"), newest(line)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_version(line, PYSPARK_VERSIONS, c.listed, c.installed), c.expected)
        << ::testing::PrintToString(c.listed) << " installed " << c.installed.value_or("-");
  }
  // A line only the index has; a line neither has.
  EXPECT_EQ(line_version("9.8", PYSPARK_VERSIONS, {"9.8.0", "9.8.1", "9.9.0"}, std::nullopt),
            "9.8.1");
  EXPECT_EQ(line_version("9.8", PYSPARK_VERSIONS, {"9.9.0"}, std::nullopt), std::nullopt);
}

TEST(FinalPatch, ThePlainFormOfWhatPipReadsAsAFinalRelease) {
  const struct {
    const char* text;
    std::optional<std::string> expected;
  } cases[] = {
      {"9.8.7", "9.8.7"},         {"v9.8.7", "9.8.7"},       {"V09.08.007", "9.8.7"},
      {"0!9.8.7", "9.8.7"},       {"00!9.8.7", "9.8.7"},     {"1!9.8.7", std::nullopt},
      {"9.8", std::nullopt},      {"9.8.7.0", std::nullopt}, {"9.8.7-1", std::nullopt},
      {"9.8.7rc1", std::nullopt}, {"9.8.7+a", std::nullopt}, {"9.8.7.", std::nullopt},
      {" 9.8.7", std::nullopt},   {"9..8.7", std::nullopt},  {"!9.8.7", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(final_patch(c.text), c.expected) << c.text;
  EXPECT_EQ(final_patch("1." + std::string(200, '0') + "1.2"), std::nullopt);
}

TEST(ListedBeyondCatalogue, NewerPatchesOfItsLinesAndNewerLinesNewestFirst) {
  const auto beyond = listed_beyond_catalogue(
      PYSPARK_VERSIONS, {newer_patch("4.0"), newest("4.1"), "1.0.0", "9.9.0", "9.9.1rc1",
                         newer_patch("3.5") + ".dev1", newer_patch("4.0") + "rc2"});
  ASSERT_EQ(beyond.size(), 2u);
  EXPECT_EQ(beyond[0].version, "9.9.0");
  EXPECT_EQ(beyond[0].catalogue, std::nullopt);
  EXPECT_EQ(beyond[1].version, newer_patch("4.0"));
  EXPECT_EQ(beyond[1].major_minor, "4.0");
  EXPECT_EQ(beyond[1].catalogue, newest("4.0"));
  EXPECT_THAT(listed_beyond_catalogue(PYSPARK_VERSIONS, {}), IsEmpty());
}

TEST(SimpleIndexPage, VersionsOfAPep691PageWithoutTheYankedOnes) {
  using Versions = std::vector<std::string>;
  const struct {
    std::string body;
    std::optional<Versions> expected;
  } cases[] = {
      // PEP 700's list, less a version whose only file is yanked (with a reason).
      {R"({"meta": {"api-version": "1.1"}, "name": "pyspark", "versions": ["3.5.0", "3.5.1",
          "4.0.0"], "files": [{"filename": "pyspark-3.5.0.tar.gz", "yanked": false},
          {"filename": "pyspark-3.5.1.tar.gz", "yanked": "broken"},
          {"filename": "pyspark-4.0.0.tar.gz"}]})",
       Versions{"3.5.0", "4.0.0"}},
      // API 1.0: the files' names (wheels, sdists, another project's files left out).
      {R"({"meta": {"api-version": "1.0"}, "name": "PySpark", "files": [
          {"filename": "pyspark-4.1.0-py2.py3-none-any.whl"},
          {"filename": "pyspark-4.1.0.tar.gz", "yanked": true},
          {"filename": "pyspark-3.5.2.tar.gz", "yanked": true},
          {"filename": "pyspark_client-4.2.0.tar.gz"}, {"filename": "pyspark-4.0.1.zip"},
          {"filename": "pyspark-4.0.2.exe"}]})",
       Versions{"4.0.1", "4.1.0"}},
      {R"({"meta": {"api-version": "2.0"}, "name": "pyspark", "files": []})", std::nullopt},
      {R"({"meta": {"api-version": "1.0"}, "name": "pyspark-client", "files": []})", std::nullopt},
      {R"({"meta": {"api-version": "1.1"}, "name": "pyspark", "files": [], "versions": [1]})",
       std::nullopt},
      {"<html><a href=\"x\">pyspark-3.5.0.tar.gz</a></html>", std::nullopt},
      {std::string(100000, '['), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listed_versions(c.body, "pyspark"), c.expected) << c.body.substr(0, 80);
  }
  EXPECT_EQ(project_page_url("https://corp/simple//", "pyspark"), "https://corp/simple/pyspark/");
}

TEST(PipIndex, IndexUrlAndNoIndexAsPipInstallReadsThem) {
  using Strings = std::map<std::string, std::string>;
  const struct {
    Strings env;
    Strings files;
    std::optional<std::string> url;
    std::optional<std::string> no_index;  // where
  } cases[] = {
      {{{"PIP_INDEX_URL", "https://env"}},
       {{"/etc/pip.conf", "[install]\nindex-url = https://etc\n"}},
       "https://env",
       std::nullopt},
      // The later kind wins (site over user over global), and [install] over [global].
      {{{"HOME", "/h"}},
       {{"/h/.config/pip/pip.conf", "[global]\nindex-url = https://user\n"},
        {"/venv/pip.conf", "[global]\nIndex_URL: https://site\n"}},
       "https://site",
       std::nullopt},
      {{{"HOME", "/h"}},
       {{"/etc/pip.conf", "[install]\nindex-url = https://etc\n"},
        {"/h/.pip/pip.conf", "[global]\nindex-url = https://user\n"}},
       "https://etc",
       std::nullopt},
      // PIP_CONFIG_FILE is read last, and the user's files not at all.
      {{{"HOME", "/h"}, {"PIP_CONFIG_FILE", "/p.conf"}},
       {{"/p.conf", "[global]\nindex-url = https://p\n"},
        {"/h/.config/pip/pip.conf", "[global]\nno-index = true\n"},
        {"/venv/pip.conf", "[global]\nindex-url = https://site\n"}},
       "https://p",
       std::nullopt},
      {{{"HOME", "/h"}, {"PIP_CONFIG_FILE", "/dev/null"}},
       {{"/h/.config/pip/pip.conf", "[global]\nno-index = true\nindex-url = https://user\n"}},
       std::nullopt,
       std::nullopt},
      {{{"PIP_NO_INDEX", "yes"}}, {}, std::nullopt, "PIP_NO_INDEX"},
      {{{"HOME", "/h"}, {"PIP_NO_INDEX", "0"}},
       {{"/h/.pip/pip.conf", "[global]\nno-index = 1\n"}},
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const PipIndex index =
        pip_index({.env = [&](const char* name) -> std::optional<std::string> {
                     const auto it = c.env.find(name);
                     return it == c.env.end() ? std::nullopt : std::optional(it->second);
                   },
                   .sys_prefix = "/venv",
                   .read_file = [&](const std::string& path) -> std::optional<std::string> {
                     const auto it = c.files.find(path);
                     return it == c.files.end() ? std::nullopt : std::optional(it->second);
                   }});
    EXPECT_EQ(index.url, c.url) << ::testing::PrintToString(c.files);
    EXPECT_EQ(index.no_index, c.no_index) << ::testing::PrintToString(c.env);
  }
}

// A real index over a fake HTTP client, with a cache folder of its own and a clock the test sets.
struct IndexFixture {
  FakeHttp http;
  PipIndex pip{.url = "https://me:hunter2@corp.example/simple"};
  fs::path folder;
  int64_t now = 1'800'000'000;

  IndexFixture() {
    std::string pattern = ::testing::TempDir() + "plo-index-XXXXXX";
    if (::mkdtemp(pattern.data())) folder = pattern;
  }
  ~IndexFixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  std::string page_url() const { return "https://me:hunter2@corp.example/simple/pyspark/"; }
  IndexListing listing() {
    RealPackageIndex index(http, {.pip_index = [this] { return pip; },
                                  .folder = [this] { return std::optional(folder); },
                                  .now = [this] { return now; }});
    return index.pyspark_listing();
  }
};

const std::string kPage = R"({"meta": {"api-version": "1.1"}, "name": "pyspark",
    "versions": ["4.0.0", "4.0.1rc1", "4.0.1"], "files": []})";

TEST(RealPackageIndex, AsksOnceADayForJsonAndFallsBackOnAnythingElse) {
  const std::string json_type = "application/vnd.pypi.simple.v1+json";
  const auto page = [&](long status, std::string body, std::string type, bool truncated = false) {
    return HttpResponse{.status = status,
                        .body = std::move(body),
                        .truncated = truncated,
                        .headers = {{"content-type", std::move(type)}}};
  };
  const struct {
    std::optional<HttpResponse> answer;
    std::string why;  // a part of why plo's table stands in; "" where the index answered
  } cases[] = {
      {page(200, kPage, json_type), ""},
      {std::nullopt, "did not answer"},
      {page(404, "", json_type), "answered HTTP 404"},
      {page(200, kPage, "text/html"), "no PEP 691 JSON"},
      {page(200, "{}", json_type), "no PEP 691 JSON"},
      {page(200, kPage, json_type, true), "larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    IndexFixture f;
    f.http.answers[f.page_url()] = c.answer;
    const IndexListing listing = f.listing();
    ASSERT_EQ(f.http.batches.size(), 1u);
    EXPECT_THAT(f.http.batches[0][0].headers, ElementsAre("Accept: " + json_type));
    EXPECT_EQ(listing.url, "https://me:***@corp.example/simple");
    EXPECT_THAT(listing.why_not, Not(HasSubstr("hunter2")));
    if (c.why.empty()) {
      EXPECT_EQ(listing.source, IndexListing::Source::Index);
      EXPECT_THAT(listing.versions, ElementsAre("4.0.0", "4.0.1"));
      // Kept: the next run within the day asks nothing, the day after asks again.
      f.http.answers.clear();
      EXPECT_EQ(f.listing().source, IndexListing::Source::Cache);
      EXPECT_THAT(f.listing().versions, ElementsAre("4.0.0", "4.0.1"));
      EXPECT_EQ(f.http.batches.size(), 1u);
      f.now += kIndexCacheSeconds;
      EXPECT_EQ(f.listing().source, IndexListing::Source::Catalogue);
      EXPECT_EQ(f.http.batches.size(), 2u);
    } else {
      EXPECT_EQ(listing.source, IndexListing::Source::Catalogue);
      EXPECT_THAT(listing.why_not, HasSubstr(c.why));
      EXPECT_THAT(listing.versions, IsEmpty());
      EXPECT_TRUE(fs::is_empty(f.folder));
    }
  }
}

TEST(RealPackageIndex, NoIndexAsksNothingAndACacheOfAnotherShapeIsAskedAgain) {
  IndexFixture f;
  f.pip.no_index = "PIP_NO_INDEX";
  const IndexListing none = f.listing();
  EXPECT_EQ(none.source, IndexListing::Source::Catalogue);
  EXPECT_EQ(none.why_not, "pip's no-index is set (PIP_NO_INDEX)");
  // The user's own choice: no line on standard error (a note with -v).
  EXPECT_EQ(catalogue_used_line(none), std::nullopt);
  EXPECT_THAT(f.http.batches, IsEmpty());

  f.pip.no_index.reset();
  const fs::path file = index_cache_file(f.folder, *f.pip.url);
  for (const std::string kept : {"{\"written\": 1800000000, \"versions\": [\"4.0.1; rm\"]}",
                                 "{\"written\": 1900000000, \"versions\": []}", "[]", ""}) {
    std::ofstream(file) << kept;
    f.http.answers[f.page_url()] = HttpResponse{
        .status = 200,
        .body = kPage,
        .headers = {{"content-type", "application/vnd.pypi.simple.v1+json; charset=utf-8"}}};
    EXPECT_EQ(f.listing().source, IndexListing::Source::Index) << kept;
  }
}

TEST(SetVersionWithLine, TakesTheIndexsNewestPatchAndKeepsAnInstalledNewerOne) {
  FakePackageIndex index;
  index.listing.versions = {newest("4.0"), newer_patch("4.0"), newer_patch("4.0", 2) + "rc1"};

  // The installed patch is the index's newest: already installed, nothing runs.
  TaskFixture kept;
  kept.package_index = &index;
  kept.compat.install(newer_patch("4.0"));
  EXPECT_TRUE(kept.task().set_version("4.0"));
  EXPECT_TRUE(ends_with_block(
      kept.console.lines,
      {"", "<green>PySpark " + newer_patch("4.0") + " is already installed</green>", ""}));
  EXPECT_TRUE(kept.runner.runs.empty());

  // From another line, by argument and from the menu: the index's patch, said on stderr.
  for (const bool menu : {false, true}) {
    TaskFixture f;
    f.package_index = &index;
    f.compat.install(newest("3.5"));
    f.compat.java = JavaInfo{17, "Debian", "/jdk"};
    if (menu) f.console.answers = {menu_entry("4.0")};
    EXPECT_TRUE(menu ? f.task().set_version() : f.task().set_version("4.0"));
    EXPECT_THAT(f.runner.steps(),
                ElementsAre("uninstall", "install:" + newer_patch("4.0"), "smoke"));
    EXPECT_THAT(f.console.err_lines, ElementsAre("4.0: the package index has " +
                                                 newer_patch("4.0") + ", newer than plo's table"));
  }
}

TEST(SyncWithLine, InstallsTheIndexsNewestPatchAndAsksNothingOnceTheLineIsThere) {
  const fs::path folder = fs::path(::testing::TempDir()) / "plo-index-sync";
  fs::create_directories(folder / ".git");
  std::ofstream(folder / "pyproject.toml") << "[tool.plo]\npyspark = \"4.1\"\njava = 17\n";
  FakePackageIndex index;
  index.listing.versions = {newer_patch("4.1")};
  FakeConsole console;
  FakeCompat compat;
  compat.install(newest("3.5"));
  compat.java = JavaInfo{17, "Debian", "/jvm/17", "pin"};
  FakeJavaEnvironment java;
  std::vector<std::string> installs;
  const SyncServices services{
      .console = console,
      .compat = compat,
      .java = java,
      .cluster_version = [](const std::string&) { return std::optional<std::string>(); },
      .install_pyspark =
          [&](const std::string& version, const std::string&) {
            installs.push_back(version);
            compat.install(version);
            return true;
          },
      .install_jdk = [](int) { return false; },
      .package_index = &index};
  EXPECT_TRUE(sync_project(services, {.yes = true}, folder).ok);
  EXPECT_THAT(installs, ElementsAre(newer_patch("4.1")));
  EXPECT_THAT(console.err_lines, ElementsAre("4.1: the package index has " + newer_patch("4.1") +
                                             ", newer than plo's table"));
  const int asked = index.asked;
  EXPECT_TRUE(sync_project(services, {.yes = true}, folder).ok);
  EXPECT_EQ(installs.size(), 1u);
  EXPECT_EQ(index.asked, asked);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace plo::testing
