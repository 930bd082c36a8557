/*
 * Turns texts with link markup into attributed strings and checks which parts become links, with
 * which address and which attributes. The parsing cases go through both link styles, each with its
 * own link attribute, and are flattened to a short notation so that one expected text serves both.
 * The exact attributes of each style are compared separately, because the notation leaves them out
 * for links. The last test takes the rule for which addresses may open on its own, without any
 * markup around them.
 */
#include "TextTestSupport.h"

#include "UX/text/NSString+UX.h"

#include <gtest/gtest.h>

namespace {

// "plain[link text](url)plain": the runs of a marked-up text, with the link
// attribute of the style and nothing else allowed on plain runs.
QString describe(const UXAttributedString &text, const QString &linkAttribute)
{
    QString out;
    // Walks the runs in order, so the parts joined together give the whole text. A link split into
    // two runs would show as two brackets and fail the comparison.
    for (const UXAttributedString::Run &run : text.runs()) {
        const QString part = text.string().mid(run.range.location, run.range.length);
        // A missing attribute gives an invalid value, which marks the run as plain. The address is
        // written in its encoded form, so a wrong or doubled percent escape shows in the result.
        const QVariant url = run.attributes.value(linkAttribute);
        if (url.isValid())
            out += QStringLiteral("[%1](%2)").arg(part, QString::fromUtf8(url.toUrl().toEncoded()));
        else if (run.attributes.isEmpty())
            out += part;
        else
            out += QStringLiteral("{unexpected attributes on \"%1\"}").arg(part);
    }
    return out;
}

// The expected text is in the notation of describe(), and the name is printed when a case fails.
struct MarkupCase
{
    const char *name;
    const char *text;
    const char *expected;
};

// Markup that does not match stays in the text as written, tags included. Markup that matches but
// has an address that may not open loses its tags and keeps its words. A link ends at the first
// end tag after it, so an opening tag in between becomes part of the link text, and a link without
// text vanishes.
TEST(UXLinkMarkup, TurnsMarkupIntoLinks)
{
    const MarkupCase cases[] = {
        {"canonical", "See {$LINK URL = 'https://example.org/help'$}the help{$LINK END$}.",
         "See [the help](https://example.org/help)."},
        {"lower and mixed case, blanks everywhere", "a {$ link  url= 'http://x.org/' $}b{$ Link End $} c",
         "a [b](http://x.org/) c"},
        {"no blanks at all", "{$LINKURL='http://x.org/'$}b{$LINKEND$}", "[b](http://x.org/)"},
        {"line breaks inside the tags", "{$\nLINK\nURL\n=\n'http://x.org/'\n$}b{$LINK\nEND$}", "[b](http://x.org/)"},
        {"back to back", "{$LINK URL='http://a.org/'$}one{$LINK END$}{$LINK URL='http://b.org/'$}two{$LINK END$}",
         "[one](http://a.org/)[two](http://b.org/)"},
        {"only a link", "{$LINK URL='velka://threats'$}Threats{$LINK END$}", "[Threats](velka://threats)"},
        {"unterminated", "a {$LINK URL='http://x.org/'$}b and more", "a {$LINK URL='http://x.org/'$}b and more"},
        {"unterminated then a whole link",
         "{$LINK URL='http://a.org/'$}x {$LINK URL='http://b.org/'$}y{$LINK END$}",
         "[x {$LINK URL='http://b.org/'$}y](http://a.org/)"},
        {"line break inside the link text", "{$LINK URL='http://x.org/'$}two\nlines{$LINK END$}",
         "{$LINK URL='http://x.org/'$}two\nlines{$LINK END$}"},
        {"missing apostrophe", "{$LINK URL=http://x.org/$}b{$LINK END$}", "{$LINK URL=http://x.org/$}b{$LINK END$}"},
        {"blanks and letters in the address", "{$LINK URL='https://x.org/a b/ü?q=1 2'$}b{$LINK END$}",
         "[b](https://x.org/a%20b/%C3%BC?q=1%202)"},
        {"escapes kept, stray percent escaped", "{$LINK URL='https://x.org/a%20b/100%'$}b{$LINK END$}",
         "[b](https://x.org/a%20b/100%25)"},
        {"empty address is plain text", "a {$LINK URL=''$}b{$LINK END$} c", "a b c"},
        {"other schemes are plain text",
         "{$LINK URL='file:///etc/passwd'$}f{$LINK END$} {$LINK URL='javascript:alert(1)'$}j{$LINK END$}", "f j"},
        {"no scheme is plain text", "{$LINK URL='www.example.org'$}w{$LINK END$}", "w"},
        {"http without a host is plain text", "{$LINK URL='http:///path'$}h{$LINK END$}", "h"},
        {"empty link text", "a{$LINK URL='http://x.org/'$}{$LINK END$}b", "ab"},
        {"no markup", "plain text", "plain text"},
        {"empty", "", ""},
    };
    for (const MarkupCase &c : cases) {
        // Read as UTF-8 because one address holds a letter outside ASCII, which must come out as
        // its two bytes, %C3%BC.
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(describe(UX::attributedStringWithPreprocessedURLs(text), NSLinkAttributeName),
                  QString::fromUtf8(c.expected))
            << c.name;
        EXPECT_EQ(describe(UX::UXAttributedStringWithPreprocessedURLs(text), UXLinkAttributeName),
                  QString::fromUtf8(c.expected))
            << c.name;
    }
}

TEST(UXLinkMarkup, LinkStylesCarryTheirAttributes)
{
    const QString text = QStringLiteral("x {$LINK URL='https://example.org/'$}link{$LINK END$}");
    const QUrl url(QStringLiteral("https://example.org/"));

    const UXAttributedString standard = UX::attributedStringWithPreprocessedURLs(text);
    // Two runs: the plain "x " and the link, which is therefore at index 1.
    ASSERT_EQ(standard.runs().size(), 2);
    // The underline style is present with the value 0, not left out: a label's link holder
    // underlines only characters that already carry a style, so without it hovering would change
    // nothing.
    EXPECT_EQ(standard.runs().at(1).attributes,
              (UXTextAttributes{{NSLinkAttributeName, url}, {NSUnderlineStyleAttributeName, 0}}));
    EXPECT_TRUE(standard.isContainURLs());
    EXPECT_FALSE(standard.isContainUXLinks());

    const UXAttributedString inProgram = UX::UXAttributedStringWithPreprocessedURLs(text);
    ASSERT_EQ(inProgram.runs().size(), 2);
    // The in-program style uses its own link attribute and adds a text colour. The two checks
    // below must tell the styles apart, each answering for its own attribute only.
    EXPECT_EQ(inProgram.runs().at(1).attributes, (UXTextAttributes{{UXLinkAttributeName, url},
                                                                    {NSUnderlineStyleAttributeName, 0},
                                                                    {NSForegroundColorAttributeName, QColor(124, 195, 76)}}));
    EXPECT_FALSE(inProgram.isContainURLs());
    EXPECT_TRUE(inProgram.isContainUXLinks());
}

TEST(UXLinkMarkup, OnlyWebAndOwnAddressesOpen)
{
    const std::pair<const char *, bool> cases[] = {
        {"http://example.org", true},   {"HTTPS://example.org/x", true}, {"velka://scan-result", true},
        {"velka:threats", true},        {"https://", false},             {"ftp://example.org", false},
        {"mailto:a@example.org", false}, {"file:///tmp/x", false},       {"", false},
        {"relative/path", false},
    };
    // Each address first goes through linkURLFromAddress(), so the conversion and the rule are
    // tested together, with the address printed on failure.
    for (const auto &[address, openable] : cases)
        EXPECT_EQ(UX::isOpenableLinkURL(UX::linkURLFromAddress(QString::fromLatin1(address))), openable) << address;
}

} // namespace
