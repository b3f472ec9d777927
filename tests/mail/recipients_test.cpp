// Recipient list parsing: kinds, keywords, prefixes, header lines and limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smtp/recipients.h"

using postwick::Kind;
using postwick::parseRecipients;

namespace {

struct Entry {
  Kind kind;
  std::string text;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) { *os << int(e.kind) << ":" << e.text; }

std::vector<Entry> entriesOf(const std::string& list) {
  std::vector<Entry> out;
  for (const auto& r : parseRecipients(list).entries) out.push_back({r.kind, r.text});
  return out;
}

}  // namespace

TEST(MailRecipients, KindsKeywordsAndPrefixes) {
  const struct {
    const char* name;
    std::string list;
    std::vector<Entry> entries;
  } cases[] = {
      {"single", "a@x", {{Kind::To, "a@x"}}},
      {"cc and bcc keywords", "a@x\tcc\tb@x\tbcc\tc@x", {{Kind::To, "a@x"}, {Kind::Cc, "b@x"}, {Kind::Bcc, "c@x"}}},
      {"keywords ignore case", "CC\ta@x\tReply-To\tr@x", {{Kind::Cc, "a@x"}, {Kind::ReplyTo, "r@x"}}},
      {"reply-to after an address", "p@x\treply-to\tr@x", {{Kind::To, "p@x"}, {Kind::ReplyTo, "r@x"}}},
      {"header line keeps its >", ">X-Priority: 1", {{Kind::HeaderLine, ">X-Priority: 1"}}},
      {"header line with an empty value", ">X-A:\ta@x", {{Kind::HeaderLine, ">X-A:"}, {Kind::To, "a@x"}}},
      {"prefix sets the kind for later items", ">cc:  a@x\tb@x", {{Kind::Cc, "a@x"}, {Kind::Cc, "b@x"}}},
      {"prefixes ignore case", ">BCC:a@x\t>To: b@x", {{Kind::Bcc, "a@x"}, {Kind::To, "b@x"}}},
      {"prefixed item needs no at sign", ">to:list", {{Kind::To, "list"}}},
      {"last item is not a keyword", "a@x\tcc", {{Kind::To, "a@x"}, {Kind::To, "cc"}}},
      {"last item needs no at sign", "a@x\tnobody", {{Kind::To, "a@x"}, {Kind::To, "nobody"}}},
      {"address after a header line is still a recipient",
       "cc\ta@x\t>X-A: 1\tb@x",
       {{Kind::Cc, "a@x"}, {Kind::HeaderLine, ">X-A: 1"}, {Kind::Cc, "b@x"}}},
      {"empty list", "", {{Kind::To, ""}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseRecipients(c.list).error, "") << c.name;
    EXPECT_EQ(entriesOf(c.list), c.entries) << c.name;
  }
}

TEST(MailRecipients, Errors) {
  const struct {
    std::string list, error;
  } cases[] = {
      {"nobody\ta@x", "TO filed invalid nobody"},
      {"a@x\t\tb@x", "TO filed invalid "},
      {"reply-to\ta@x", "TO filed invalid only reply-to field"},
      {"bcc\treply-to\ta@x", "TO filed invalid only reply-to field"},
      // Header line items need a field name and a colon.
      {">", "TO filed invalid >"},
      {"a@x\t>", "TO filed invalid >"},
      {">\ta@x", "TO filed invalid >"},
      {"a@x\t>X-Priority 1", "TO filed invalid >X-Priority 1"},
      {">: value\ta@x", "TO filed invalid >: value"},
      {"a@x\t> Bcc: evil@x", "TO filed invalid > Bcc: evil@x"},
      {"a@x\t>X Note: 1", "TO filed invalid >X Note: 1"},
      {"a@x\t>\x8c\x8f: 1", "TO filed invalid >\x8c\x8f: 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRecipients(c.list).error, c.error) << c.list;
  // A header line as the only item after reply-to is not a reply-to entry.
  EXPECT_EQ(parseRecipients("reply-to\t>X-A: 1").error, "");
}

TEST(MailRecipients, AtMost512Entries) {
  auto listOf = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "\t" : "") + std::to_string(i) + "@x";
    return s;
  };
  EXPECT_EQ(parseRecipients(listOf(512)).entries.size(), 512u);
  EXPECT_EQ(parseRecipients(listOf(513)).error, "TO field tab over");
  // Keywords make no entry, so they do not count.
  EXPECT_EQ(parseRecipients("cc\t" + listOf(512)).error, "");
}
