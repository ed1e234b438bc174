#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <filesystem>
#include <fstream>

#include "catalogue/versions.h"
#include "console/answers.h"
#include "environment/java_detect.h"
#include "environment/pyspark_detect.h"
#include "probes/cluster_responses.h"
#include "probes/master_url.h"
#include "util/escape.h"
#include "util/json_document.h"
#include "util/secrets.h"

namespace plo {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

TEST(Answers, Integers) {
  struct Case {
    std::string entry;
    std::optional<long long> value;
  } cases[] = {
      {"3", 3},
      {"  7 \r", 7},
      {"+2", 2},
      {"-4", -4},
      {"007", 7},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"3.0", std::nullopt},
      {"1e3", std::nullopt},
      {"٣", std::nullopt},
      {"9223372036854775807", LLONG_MAX},
      {"9223372036854775808", LLONG_MAX},
      {"99999999999999999999999", LLONG_MAX},
      {"-9223372036854775808", LLONG_MIN},
      {"-99999999999999999999", LLONG_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_integer_answer(c.entry), c.value) << c.entry;
}

TEST(Answers, YesNo) {
  EXPECT_THAT(parse_yes_no_answer("Y"), Optional(true));
  EXPECT_THAT(parse_yes_no_answer(" yes "), Optional(true));
  EXPECT_THAT(parse_yes_no_answer("NO"), Optional(false));
  EXPECT_THAT(parse_yes_no_answer("n"), Optional(false));
  EXPECT_EQ(parse_yes_no_answer("yep"), std::nullopt);
  EXPECT_EQ(parse_yes_no_answer(""), std::nullopt);
}

TEST(Versions, CompatibilityMessages) {
  EXPECT_EQ(check_java_pyspark_compatibility(17, "3.5", PYSPARK_JAVA_COMPATIBILITY),
            std::make_pair(true, std::string("Java 17 is compatible with PySpark 3.5")));
  EXPECT_EQ(check_java_pyspark_compatibility(25, "3.5", PYSPARK_JAVA_COMPATIBILITY),
            std::make_pair(false, std::string("Java 25 is not compatible with PySpark 3.5 "
                                              "(supported: Java 8, 11, 17)")));
  EXPECT_EQ(check_java_pyspark_compatibility(8, "2.3", PYSPARK_JAVA_COMPATIBILITY),
            std::make_pair(false, std::string("No Java compatibility data for PySpark 2.3")));
}

TEST(Versions, MajorMinor) {
  EXPECT_EQ(major_minor_of("3.5.1"), "3.5");
  EXPECT_EQ(major_minor_of("3.5"), "3.5");
  EXPECT_EQ(major_minor_of("14.3.x-scala2.12"), "14.3");
  EXPECT_EQ(major_minor_of("3"), "3");
  EXPECT_EQ(major_minor_of("1.2.3.4"), "1.2");
}

TEST(JavaRelease, Files) {
  struct Case {
    std::string contents;
    std::optional<std::string> version, implementor;
  } cases[] = {
      {"IMPLEMENTOR=\"Debian\"\nJAVA_VERSION=\"17.0.15\"\n", "17.0.15", "Debian"},
      {"JAVA_VERSION=\"1.8.0_392\"\r\nIMPLEMENTOR=\"Eclipse Adoptium\"\r\n", "1.8.0_392",
       "Eclipse Adoptium"},
      {"JAVA_VERSION=21", "21", std::nullopt},
      {"JAVA_RUNTIME_VERSION=\"25.0.3+9-LTS\"\nJAVA_VERSION=\"25.0.3\"", "25.0.3", std::nullopt},
      {"\x01\x02garbage\n==\nJAVA_VERSION=\"\"\n", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const ReleaseInfo info = parse_release_file(c.contents);
    EXPECT_EQ(info.java_version, c.version) << c.contents;
    EXPECT_EQ(info.implementor, c.implementor) << c.contents;
  }
}

TEST(JavaRelease, MajorVersions) {
  EXPECT_EQ(java_major_version("1.8.0_392"), 8);
  EXPECT_EQ(java_major_version("17.0.15"), 17);
  EXPECT_EQ(java_major_version("21"), 21);
  EXPECT_EQ(java_major_version("17.0.20.1"), 17);
  EXPECT_EQ(java_major_version("25-ea"), 25);
  EXPECT_EQ(java_major_version("abc"), std::nullopt);
  EXPECT_EQ(java_major_version(""), std::nullopt);
  EXPECT_EQ(java_major_version("99999999999999"), std::nullopt);
}

TEST(JavaVersionOutput, Variants) {
  struct Case {
    std::string text;
    std::optional<std::string> version, runtime;
  } cases[] = {
      {"openjdk version \"17.0.15\" 2025-04-15\nOpenJDK Runtime Environment Temurin-17.0.10+7 "
       "(build 17.0.10+7)\nOpenJDK 64-Bit Server VM (build 17, mixed mode)\n",
       "17.0.15", "OpenJDK Runtime Environment Temurin-17.0.10+7"},
      {"openjdk version \"1.8.0_392\"\r\nOpenJDK Runtime Environment (build 1.8.0_392-b08)\r\n",
       "1.8.0_392", "OpenJDK Runtime Environment"},
      {"Picked up JAVA_TOOL_OPTIONS: -Xmx1g\njava version \"11.0.2\" 2019-01-15 LTS\nJava(TM) SE "
       "Runtime Environment 18.9 (build 11.0.2+9-LTS)\n",
       "11.0.2", "Java(TM) SE Runtime Environment 18.9"},
      {"openjdk 17.0.15 2025-04-15\n", std::nullopt, std::nullopt},
      {"java version \"unterminated\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const JavaVersionOutput parsed = parse_java_version_output(c.text);
    EXPECT_EQ(parsed.version, c.version) << c.text;
    EXPECT_EQ(parsed.runtime_name, c.runtime) << c.text;
  }
}

TEST(PySparkFiles, Metadata) {
  EXPECT_EQ(parse_pyspark_metadata("Metadata-Version: 2.1\nName: pyspark\nVersion: 3.5.1\n"),
            "3.5.1");
  EXPECT_EQ(parse_pyspark_metadata("Name: PySpark\r\nVersion: 4.0.0.dev1\r\n"), "4.0.0.dev1");
  EXPECT_EQ(parse_pyspark_metadata("Name: pyspark-connect\nVersion: 4.0.0\n"), std::nullopt);
  EXPECT_EQ(parse_pyspark_metadata("Name: pyspark\n\nVersion: 1.0\n"), std::nullopt);
  EXPECT_EQ(parse_pyspark_metadata("Version: 3.5.1\n"), std::nullopt);
  EXPECT_EQ(parse_pyspark_metadata("\xff\xfe garbage"), std::nullopt);
}

TEST(PySparkFiles, VersionModule) {
  EXPECT_EQ(parse_version_module("__version__: str = \"3.5.1\"\n"), "3.5.1");
  EXPECT_EQ(parse_version_module("#\n__version__ = '3.0.0'\n"), "3.0.0");
  EXPECT_EQ(parse_version_module("__version_info__ = (1,)\n__version__ = \"2.4.8\""), "2.4.8");
  EXPECT_EQ(parse_version_module("__version__ = get()\n"), std::nullopt);
  EXPECT_EQ(parse_version_module("__version__ = \"open\n"), std::nullopt);
}

TEST(PySparkFiles, PathListing) {
  using namespace std::string_literals;
  EXPECT_THAT(parse_path_listing("plo-path-probe\0\0/usr/lib/python3.11\0/site"s),
              Optional(ElementsAre("", "/usr/lib/python3.11", "/site")));
  EXPECT_THAT(parse_path_listing("hello from sitecustomize\nplo-path-probe\0/a"s),
              Optional(ElementsAre("/a")));
  EXPECT_EQ(parse_path_listing("garbage"), std::nullopt);
}

class PySparkOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("plo-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string write(const std::string& relative, const std::string& contents) {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << contents;
    return path.parent_path().string();
  }
  std::filesystem::path root_;
};

TEST_F(PySparkOnDisk, FirstPackageOnThePathWins) {
  write("a/pyspark/version.py", "__version__ = 'x'\n");  // no __init__.py: not a package
  write("b/pyspark/__init__.py", "");
  write("b/pyspark/version.py", "__version__: str = \"3.5.2\"\n");
  write("c/pyspark/__init__.py", "");
  write("c/pyspark/version.py", "__version__ = \"4.1.1\"\n");
  const std::string a = (root_ / "a").string(), b = (root_ / "b").string(),
                    c = (root_ / "c").string();
  EXPECT_EQ(find_pyspark_version({a, b, c}), "3.5.2");
  EXPECT_EQ(find_pyspark_version({c, b}), "4.1.1");
  EXPECT_EQ(find_pyspark_version({a, "/no/such/folder"}), std::nullopt);
}

TEST_F(PySparkOnDisk, DistributionInfoWhenVersionModuleIsMissingOrOdd) {
  write("site/pyspark/__init__.py", "");
  write("site/pyspark/version.py", "__version__ = \"\x1b[31mred\"\n");
  write("site/pyspark-3.4.1.dist-info/METADATA", "Name: pyspark\nVersion: 3.4.1\n");
  EXPECT_EQ(find_pyspark_version({(root_ / "site").string()}), "3.4.1");
  write("egg/pyspark/__init__.py", "");
  write("egg/pyspark.egg-info/PKG-INFO", "Name: pyspark\nVersion: 3.3.1\n");
  EXPECT_EQ(find_pyspark_version({(root_ / "egg").string()}), "3.3.1");
}

TEST(MasterUrl, Hosts) {
  EXPECT_THAT(parse_master_hosts("spark://spark-master.internal:7077"),
              Optional(ElementsAre("spark-master.internal")));
  EXPECT_THAT(parse_master_hosts("spark://h1:7077,h2:7078"), Optional(ElementsAre("h1", "h2")));
  EXPECT_THAT(parse_master_hosts("spark://[::1]:7077,[fe80::1]"),
              Optional(ElementsAre("[::1]", "[fe80::1]")));
  EXPECT_THAT(parse_master_hosts("spark://10.0.0.5/"), Optional(ElementsAre("10.0.0.5")));
  for (const char* bad :
       {"spark://", "spark://:7077", "spark://h:port", "spark://h:7077,", "spark://user@h:7077",
        "spark://h/path:1", "spark://[::1", "local[*]", "spark://h:123456", "spark://[zz]:1"}) {
    EXPECT_EQ(parse_master_hosts(bad), std::nullopt) << bad;
  }
}

TEST(ClusterResponses, Rest) {
  EXPECT_EQ(parse_rest_version(R"({"action" : "SubmissionStatusResponse",
    "serverSparkVersion" : "3.5.1", "submissionId" : "plo-probe", "success" : false})"),
            "3.5.1");
  EXPECT_EQ(parse_rest_version(
                R"({"action":"ErrorResponse","message":"x","serverSparkVersion":"4.1.0"})"),
            "4.1.0");
  for (const char* bad :
       {"", "not json", "[1,2]", R"({"serverSparkVersion": 3.5})", R"({"serverSparkVersion": ""})",
        R"({"serverSparkVersion": "3.5.1)", R"({"serverSparkVersion": "\u001b[2J"})"}) {
    EXPECT_EQ(parse_rest_version(bad), std::nullopt) << bad;
  }
}

TEST(ClusterResponses, WebUi) {
  EXPECT_EQ(parse_web_ui_version("<div><span class=\"version\"\n      style=\"margin-right: "
                                 "15px;\">3.5.1</span></div>"),
            "3.5.1");
  EXPECT_EQ(parse_web_ui_version("<SPAN class='brand version me-3'> 4.2.0 </SPAN>"), "4.2.0");
  EXPECT_EQ(
      parse_web_ui_version("<span class=\"versions\">1</span><span class=version>2.4.8</span>"),
      "2.4.8");
  for (const char* bad : {"", "<span>3.5.1</span>", "<span class=\"version\">",
                          "<span class=\"version\">3.5.1", "<spanner class=\"version\">1</span>",
                          "<span class=\"version\"><b>3</b></span>", "<span class=\"version"}) {
    EXPECT_EQ(parse_web_ui_version(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace plo

namespace plo {
namespace {

// Pages shaped so that a scan from every "<" to the next ">" is quadratic; a linear scan finishes
// at once (the test's time limit is the guard).
TEST(ClusterResponses, WebUiScanIsLinear) {
  std::string page;
  for (int i = 0; i < 174746; ++i) page += "<span ";
  EXPECT_EQ(parse_web_ui_version(page + "><span class=\"version\">3.5.1</span>"), "3.5.1");
  EXPECT_EQ(parse_web_ui_version(page), std::nullopt);
  std::string classes;
  for (int i = 0; i < 100000; ++i) classes += "<span class='x'>";
  EXPECT_EQ(parse_web_ui_version(classes), std::nullopt);
}

}  // namespace
}  // namespace plo

namespace plo {
namespace {

TEST(EscapeControls, ControlsAndNonUtf8AreShownAsHex) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Eclipse Adoptium", "Eclipse Adoptium"},
      {"tab\tkept", "tab\tkept"},
      {"\x1b]0;pwned\x07\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"line\nbreak\r", "line\\x0abreak\\x0d"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b"
       "2J",
       "c1 \\xc2\\x9b2J"},  // U+009B, CSI
      {"raw \x9b"
       "2J",
       "raw \\x9b2J"},  // not UTF-8 at all
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},    // U+00A0 is no control
      {"cut \xe2\x82", "cut \\xe2\\x82"},  // a sequence cut short
      {"overlong \xc0\x9b", "overlong \\xc0\\x9b"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace plo

namespace plo {
namespace {

TEST(MasterUrl, LocalMasters) {
  for (const char* local :
       {"local", "local[*]", "local[4]", "local[4,2]", "local[*, 3]", "local[4 ,3]",
        "local-cluster[2,1,1024]", "local-cluster[ 2 , 1 , 512 ]"}) {
    EXPECT_TRUE(is_local_master(local)) << local;
  }
  for (const char* other :
       {"localhost:7077", "localhost", "local:7077", "local[]", "local[x]", "local[ 4]",
        "local[4 ]", "local[4,]", "local[4,2 ]", "local[4,2,1]", "local-cluster[2,1]",
        "local-cluster[a,b,c]", "locals", "LOCAL", "spark://localhost:7077", "", "local[*]x"}) {
    EXPECT_FALSE(is_local_master(other)) << other;
  }
}

// The one filter every printer applies (the console, --json documents, errors, -v notes).
TEST(Secrets, MaskedWherePrinted) {
  const std::string r(kRedactedValue);
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      // Spark's redaction rule, on the key or the value, any case.
      {"--conf spark.hadoop.fs.s3a.secret.key=AbC/9+x pyspark-shell",
       "--conf spark.hadoop.fs.s3a.secret.key=" + r + " pyspark-shell"},
      {"--conf spark.hadoop.fs.s3a.access.key=AKIA1 --conf spark.executor.memory=2g",
       "--conf spark.hadoop.fs.s3a.access.key=" + r + " --conf spark.executor.memory=2g"},
      {"--conf \"spark.ssl.keyStorePassword=p w\" x",
       "--conf \"spark.ssl.keyStorePassword=" + r + "\" x"},
      {"--conf spark.x.PASSWORD=a=b;c", "--conf spark.x.PASSWORD=" + r + ";c"},
      {"--conf spark.app.name=my-token-app", "--conf spark.app.name=" + r},
      {"--conf spark.accesskey=1 spark.access_key=2",
       "--conf spark.accesskey=1 spark.access_key=2"},
      {"--conf=spark.a.token=1", "--conf=" + r},
      {"JAVA_HOME=/usr/lib/jvm x = secret", "JAVA_HOME=/usr/lib/jvm x = secret"},
      // URL passwords; the user name stays.
      {"https://ann:s3cr%40t@pypi.example.com/simple", "https://ann:***@pypi.example.com/simple"},
      {"spark://bob:pw@10.0.0.1:7077 and http://h:8080/a@b",
       "spark://bob:***@10.0.0.1:7077 and http://h:8080/a@b"},
      {"'http://u:p@h'", "'http://u:***@h'"},
      {"https://token@github.com/x https://ann@h:1/",
       "https://token@github.com/x https://ann@h:1/"},
      {"http://h:8080/?next=https://u:p@x/", "http://h:8080/?next=https://u:***@x/"},
      // Spark Connect tokens and Bearer credentials.
      {"sc://10.1.2.3/;token=abc;user_id=ann", "sc://10.1.2.3/;token=***;user_id=ann"},
      {"sc://u:pw@h:443/;use_ssl=true;token=abc", "sc://u:***@h:443/;use_ssl=true;token=***"},
      {"Authorization: Bearer dapi123, next", "Authorization: Bearer ***, next"},
      {"nothing to hide: a=b, c:d@e", "nothing to hide: a=b, c:d@e"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(without_secrets(c.text), c.shown) << c.text;
    EXPECT_EQ(without_secrets(c.shown), c.shown) << "masked twice: " << c.text;
  }
  // A document is masked string by string: an escaped quote stays one.
  const std::string text =
      json_text({{"summary", "\"--conf spark.a.secret=x\""}, {"url", "http://u:p@h"}});
  EXPECT_EQ(nlohmann::ordered_json::parse(text),
            nlohmann::ordered_json(
                {{"summary", "\"--conf spark.a.secret=" + r + "\""}, {"url", "http://u:***@h"}}));
}

}  // namespace
}  // namespace plo
