// The command-line requests answered before a run: "--version" and "--help",
// each only as the sole argument; every other command line is a run.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kov {
namespace {

TEST(CommandLineTest, VersionAloneGivesTheVersionLine) {
  EXPECT_EQ(information_request({"--version"}, "1.2.3", "abc123"),
            "koviltra 1.2.3 (commit abc123)\n");
  // A build that was not given its commit says nothing about one.
  EXPECT_EQ(information_request({"--version"}, "1.2.3", ""), "koviltra 1.2.3\n");
}

TEST(CommandLineTest, HelpAloneGivesTheUsageAfterTheVersionLine) {
  const auto help = information_request({"--help"}, "1.2.3", "abc123");
  ASSERT_TRUE(help.has_value());
  EXPECT_EQ(help->rfind("koviltra 1.2.3 (commit abc123)\n", 0), 0u) << *help;
  for (const char* part :
       {"Uso: koviltra [//NOALERT]", "s_ctr.dbf", "s_ss.dbf",
        "  0  atualizado, aviso (nada gravado) ou cancelado\n", "  1  Quit na caixa de erro"}) {
    EXPECT_NE(help->find(part), std::string::npos) << part;
  }
  // Plain ASCII, one line per row of an 80-column console.
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < help->size(); ++i) {
    const unsigned char c = static_cast<unsigned char>((*help)[i]);
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << int{c} << " at " << i;
    if (c == '\n') {
      EXPECT_LT(i - line_start, 80u) << help->substr(line_start, i - line_start);
      line_start = i + 1;
    }
  }
  EXPECT_EQ(help->back(), '\n');
}

TEST(CommandLineTest, AnyOtherCommandLineIsARun) {
  // clang-format off
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"//NOALERT"},
      {"--version", "//NOALERT"},
      {"//NOALERT", "--help"},
      {"--help", "--version"},
      {"--VERSION"},
      {"-v"},
      {"-h"},
      {"/?"},
      {"--version="},
      {" --help"},
      {""},
  };
  // clang-format on
  for (const auto& args : runs) {
    std::string shown;
    for (const auto& a : args) shown += "[" + a + "]";
    EXPECT_FALSE(information_request(args, "1.2.3", "abc").has_value()) << shown;
  }
}

}  // namespace
}  // namespace kov
