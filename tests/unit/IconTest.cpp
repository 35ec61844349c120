/*
 * Checks how the shown icon follows the two icon settings: which pictures each icon uses, how the
 * two option items are marked, that each icon is built once and then reused, and that its pictures
 * are read lazily and only once. The fixture stores both preferences and calls updateImage, then
 * reads the shown image and the fake resource folder's per-path read counts. Missing pictures and
 * an absent resources folder must give nil pictures, not failures. A read that throws must leave
 * nothing cached.
 */
#include <gtest/gtest.h>

#include "app/Pictures.h"
#include "platform/NSImageQVX.h"
#include "platform/Picture.h"
#include "settings/Pref.h"
#include "tests/unit/RecordingApp.h"

namespace {

// Paths the fake resources report for the colour picture, its mask and the grey picture; tests
// compare Picture::Path against these.
const std::string kColour = "/bundle/Resources/MenuImage2.png";
const std::string kMask = "/bundle/Resources/MenuMask2.png";
const std::string kGrey = "/bundle/Resources/MenuGray2.png";

class IconTest : public ::testing::Test {
 protected:
  // Stores both icon preferences and then asks the app to rebuild its image, so every check sees
  // the choice already applied.
  void Icons(bool colour, bool grey) {
    Pref::DisplayIconColor(colour);
    Pref::DisplayIconBW(grey);
    h.app->updateImage();
  }
  std::shared_ptr<NSImageQVX> Shown() { return h.inspect().s()->image(); }
  // Maps a null picture to "(nil)" so a failed comparison prints something readable instead of
  // dereferencing null.
  std::string PathOf(const std::shared_ptr<Picture>& picture) {
    return picture ? picture->Path() : "(nil)";
  }
  // Number of times the fake resource folder read this path; operator[] yields 0 for a path never
  // read.
  int Reads(const std::string& path) { return h.ports.resources->reads[path]; }
  // States of the colour and grey option items, in that order, e.g. {1, 0} when only colour is
  // chosen.
  std::vector<int> Marks() {
    return {h.inspect().ImageOptionMenu()->state(), h.inspect().ImageBWOptionMenu()->state()};
  }

  RecordingHarness h;
};

TEST_F(IconTest, SettingsChooseTheIconAndTheMarks) {
  struct Row {
    bool colour, grey;
    std::string image, mask;
    std::vector<int> marks;
  };
  // Colour wins when both are chosen: the last row shows the colour pictures yet marks both items.
  // The grey icon uses the grey picture as both image and mask, and choosing neither shows no
  // image.
  const Row rows[] = {
      {false, false, "", "", {0, 0}},
      {true, false, kColour, kMask, {1, 0}},
      {false, true, kGrey, kGrey, {0, 1}},
      {true, true, kColour, kMask, {1, 1}},
  };
  h.Open();
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.colour) + std::to_string(row.grey));
    Icons(row.colour, row.grey);
    auto image = Shown();
    if (row.image.empty()) {
      EXPECT_EQ(image, nullptr);
    } else {
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(PathOf(image->Image()), row.image);
      EXPECT_EQ(PathOf(image->Mask()), row.mask);
      // Every icon is sized 22 by 18 whichever pictures it holds.
      EXPECT_DOUBLE_EQ(image->Width(), 22.0);
      EXPECT_DOUBLE_EQ(image->Height(), 18.0);
    }
    EXPECT_EQ(Marks(), row.marks);
  }
}

TEST_F(IconTest, OpenShowsTheStoredIcon) {
  h.Store("DisplayIconBW", true);
  h.Open();
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(PathOf(Shown()->Image()), kGrey);
  EXPECT_EQ(Marks(), (std::vector<int>{0, 1}));
}

// Switching back to a choice must return the very same image object, and each of the three
// pictures is read exactly once across all switches.
TEST_F(IconTest, EachIconIsMadeOnceAndItsPicturesReadOnce) {
  h.Open();
  Icons(true, false);
  auto colour = Shown();
  Icons(false, false);
  Icons(true, false);
  EXPECT_EQ(Shown(), colour);
  Icons(false, true);
  auto grey = Shown();
  Icons(true, false);
  EXPECT_EQ(Shown(), colour);
  Icons(false, true);
  EXPECT_EQ(Shown(), grey);
  EXPECT_EQ(Reads(kColour), 1);
  EXPECT_EQ(Reads(kMask), 1);
  EXPECT_EQ(Reads(kGrey), 1);
}

// The grey picture is only read when the grey icon is first needed, and repeating the colour
// choice reads nothing again.
TEST_F(IconTest, GreyIconIsNeverMadeWhileOnlyColourIsChosen) {
  h.Open();
  Icons(true, false);
  Icons(true, false);
  EXPECT_EQ(Reads(kGrey), 0);
  EXPECT_EQ(Reads(kColour), 1);
}

// A mask that cannot be found leaves the icon in place with only its mask nil, and the colour item
// is still marked.
TEST_F(IconTest, MissingPictureIsPassedOnAsNil) {
  h.ports.resources->missing.insert(kMask);
  h.Open();
  ASSERT_NO_THROW(Icons(true, false));
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(PathOf(Shown()->Image()), kColour);
  EXPECT_EQ(Shown()->Mask(), nullptr);
  EXPECT_EQ(Marks(), (std::vector<int>{1, 0}));
}

// With no resources folder at all an icon is still made, just with both pictures nil.
TEST_F(IconTest, WithoutAResourcesFolderBothPicturesAreNil) {
  h.ports.resources->folder.reset();
  h.Open();
  ASSERT_NO_THROW(Icons(false, true));
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(Shown()->Image(), nullptr);
  EXPECT_EQ(Shown()->Mask(), nullptr);
}

// MenuGray2 retries while it has no picture. Two failed calls read twice, then one success reads a
// third time, and later calls return that same cached picture, so the count stays at 3.
TEST_F(IconTest, PictureIsReadAgainOnlyWhileNoneCouldBeRead) {
  h.ports.resources->missing.insert(kGrey);
  EXPECT_EQ(MenuGray2(), nullptr);
  EXPECT_EQ(MenuGray2(), nullptr);
  EXPECT_EQ(Reads(kGrey), 2);
  h.ports.resources->missing.clear();
  auto picture = MenuGray2();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(MenuGray2(), picture);
  EXPECT_EQ(Reads(kGrey), 3);
}

// Showing new addresses, also after the small font setting changes, must not replace the icon
// object.
TEST_F(IconTest, StatusTextLeavesTheIconAlone) {
  h.Open();
  Icons(true, false);
  auto colour = Shown();
  h.app->ShowNewIP("10.0.0.1", false, "");
  Pref::SmallFont(true);
  h.app->ShowNewIP("10.0.0.2", false, "");
  EXPECT_EQ(Shown(), colour);
}

}  // namespace

namespace {

// A bundle whose first picture read fails, as a read of a file being replaced can.
class FlakyResources : public FakeResources {
 public:
  // Throws once, on the first read only, then behaves like FakeResources for every later read.
  std::shared_ptr<Picture> ReadPicture(const std::string& path) override {
    if (failNext) {
      failNext = false;
      throw RuntimeException("picture could not be read");
    }
    return FakeResources::ReadPicture(path);
  }
  bool failNext = true;
};

}  // namespace

// The first updateImage throws from the picture read. The second must build the colour icon anew
// with both pictures, showing the failed attempt left nothing cached.
TEST(IconFailureTest, AnIconWhosePicturesFailedIsMadeAgainNextTime) {
  RecordingHarness h;
  // Installed before Open so the app reads its pictures through the flaky resources.
  h.ports.resources = std::make_shared<FlakyResources>();
  h.ports.Install();
  h.Open();
  Pref::DisplayIconColor(true);
  EXPECT_THROW(h.app->updateImage(), RuntimeException);

  h.app->updateImage();
  auto image = h.inspect().s()->image();
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->Image(), nullptr);
  EXPECT_EQ(image->Image()->Path(), kColour);
  ASSERT_NE(image->Mask(), nullptr);
  EXPECT_EQ(image->Mask()->Path(), kMask);
  EXPECT_EQ(image->Width(), 22.0);
}
