// Masking of credentials: the content of the nine listed elements becomes "****".
#include <gtest/gtest.h>

#include <string>

#include "platform/Users.h"
#include "support/LogTargetProbe.h"
#include "support/MachineRootTest.h"

namespace {

class MaskingTest : public kximtest::MachineRootTest {
protected:
    // This override replaces the base SetUp, which must therefore be called here explicitly.
    void SetUp() override {
        MachineRootTest::SetUp();
        kximtest::makeFolders(platform::homeDirectory());
    }
    // Gives the function the message and an equal copy. The copy is changed in place and returned,
    // while the first argument stays as it was.
    std::string masked(std::string const& message) {
        kximtest::LogTargetProbe target;
        std::string text = message;
        target.hideDataOfXMLTag(message.c_str(), text);
        return text;
    }
};

// One row of the table. name becomes part of the test's name, so it must be unique and consist of
// letters, digits and underscores.
struct MaskCase {
    char const* name;
    char const* message;
    char const* expected;
};

class MaskingCases : public MaskingTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskingCases, MasksListedElements) {
    EXPECT_EQ(masked(GetParam().message), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Elements, MaskingCases,
    ::testing::Values(
        MaskCase{"plain", "<password>secret</password>", "<password>****</password>"},
        MaskCase{"any_case_tags_kept", "<Password>Se</PASSWORD>", "<Password>****</PASSWORD>"},
        MaskCase{"empty_element", "<password></password>", "<password></password>"},
        MaskCase{"attribute_not_recognised", "<password a=\"1\">s</password>",
                 "<password a=\"1\">s</password>"},
        MaskCase{"blank_not_recognised", "<password >s</password>", "<password >s</password>"},
        MaskCase{"two_users", "<user>a</user> and <user>bb</user>",
                 "<user>****</user> and <user>****</user>"},
        // Each masking shortens the text: the search goes on from the masked element's end.
        MaskCase{"two_users_longer_than_the_mask", "<user>alice</user><user>bob</user>",
                 "<user>****</user><user>****</user>"},
        MaskCase{"three_passwords_longer_than_the_mask",
                 "<password>correct horse</password><password>battery</password>"
                 "<password>staple</password>",
                 "<password>****</password><password>****</password><password>****</password>"},
        MaskCase{"close_before_open_skipped", "</password> x <password>y</password>",
                 "</password> x <password>****</password>"},
        MaskCase{"open_without_close", "<password>rest of it", "<password>rest of it"},
        MaskCase{"username_not_user", "<username>bob</username>", "<username>****</username>"},
        MaskCase{"proxyusername", "<proxyusername>p</proxyusername>",
                 "<proxyusername>****</proxyusername>"},
        MaskCase{"user_holds_password", "<user><password>x</password></user>",
                 "<user>****</user>"},
        MaskCase{"all_nine",
                 "<proxyusername>1</proxyusername><proxy-user>2</proxy-user>"
                 "<proxyuser>3</proxyuser><user>4</user><username>5</username>"
                 "<proxy-password>6</proxy-password><proxypassword>7</proxypassword>"
                 "<password>8</password><proxypass>9</proxypass>",
                 "<proxyusername>****</proxyusername><proxy-user>****</proxy-user>"
                 "<proxyuser>****</proxyuser><user>****</user><username>****</username>"
                 "<proxy-password>****</proxy-password><proxypassword>****</proxypassword>"
                 "<password>****</password><proxypass>****</proxypass>"},
        MaskCase{"other_elements_untouched", "<name>n</name><pass>p</pass>",
                 "<name>n</name><pass>p</pass>"},
        MaskCase{"first_close_ends_element", "<user>a</user>b</user>",
                 "<user>****</user>b</user>"},
        MaskCase{"non_ascii_kept", "<PASSWORD>\xc3\xa9t\xc3\xa9</password> \xc3\x89",
                 "<PASSWORD>****</password> \xc3\x89"},
        MaskCase{"no_tags", "nothing to hide", "nothing to hide"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(MaskingTest, SecondListingChangesNoOutput) {
    kximtest::LogTargetProbe target;
    // A fresh probe already masks without this call, as masked() shows, so the names are being
    // listed again. Each element must still end up with exactly one mask.
    target.initializeXMLTagNameList();
    EXPECT_EQ(target.tagNamesField().size(), 18u);
    std::string const message = "<user>a</user><password>b</password>";
    std::string text = message;
    target.hideDataOfXMLTag(message.c_str(), text);
    EXPECT_EQ(text, "<user>****</user><password>****</password>");
}

TEST_F(MaskingTest, TextThatIsNotACopyIsMaskedByItsOwnContent) {
    kximtest::LogTargetProbe target;
    std::string text = "prefix <password>secret</password>";
    // The two texts place the element differently. In text the content starts at 17, after "prefix
    // " and the 10 characters of the tag; in the message it starts at 10. Positions taken from the
    // message would hit the inside of the tag.
    target.hideDataOfXMLTag("<password>x</password>", text);
    EXPECT_EQ(text, "prefix <password>****</password>");
    std::string other = "<user>u</user>";
    // The message may be null, because text alone decides what is masked.
    target.hideDataOfXMLTag(nullptr, other);
    EXPECT_EQ(other, "<user>****</user>");
}

TEST_F(MaskingTest, HelperReplacesContentAndRefusesBadPositions) {
    kximtest::LogTargetProbe target;
    std::string text = "<a>xyz</a>";
    // The numbers are the start of the opening tag, the start of the closing tag and the length of
    // the opening tag. The content runs from 0 + 3 up to but not including 6, which is "xyz".
    target.hideDataOfXMLTagHelper(text, 0, 6, 3);
    EXPECT_EQ(text, "<a>****</a>");
    std::string untouched = "<a></a>";
    // With the closing tag at 3 the content would run from 3 to 3. It is empty, so no mask is put
    // in.
    target.hideDataOfXMLTagHelper(untouched, 0, 3, 3); // no content
    target.hideDataOfXMLTagHelper(untouched, 0, 99, 3); // past the end
    target.hideDataOfXMLTagHelper(untouched, -1, 3, 3);
    EXPECT_EQ(untouched, "<a></a>");
}

TEST_F(MaskingTest, MaskedLineThroughTheWritePath) {
    kximtest::LogTargetProbe target;
    target.capture = true;
    // The null argument list makes this a finished message. "Proxy" is not a listed element, so
    // only the two inner ones are masked.
    target.writeLogArgs(zolt::INFO, "", "", "", "", "", "",
                        "<Proxy><proxyUser>me</proxyUser><proxyPass>pw</proxyPass></Proxy>",
                        nullptr, 1000, false);
    ASSERT_EQ(target.captured.size(), 1u);
    std::string const& line = target.captured[0];
    // The captured line is compared from the message onwards, so that whatever the target puts in
    // front of it does not matter.
    EXPECT_EQ(line.substr(line.find("<Proxy>")),
              "<Proxy><proxyUser>****</proxyUser><proxyPass>****</proxyPass></Proxy>");
}

} // namespace
