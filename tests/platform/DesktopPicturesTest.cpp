#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/NSImageQVX.h"
#include "platform/Picture.h"
#include "platform/ResourcesPort.h"
#include "platform/linux/Factories.h"
#include "platform/linux/IndicatorIcons.h"
#include "tests/platform/RefusingRename.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct Rgba {
  int r, g, b, a;
};

// Pictures drawn by the test, and a runtime folder of its own for the icon files.
class DesktopPictures : public testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.Path();
    fs::create_directories(root_ / "runtime");
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
  }
  // A picture of one row: each pixel as given, without transparency unless alpha says so.
  std::string Draw(const std::string& name, std::initializer_list<Rgba> row) {
    int width = static_cast<int>(row.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, 1);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int x = 0;
    for (const Rgba& p : row) {
      guchar* at = pixels + 4 * x++;
      at[0] = static_cast<guchar>(p.r);
      at[1] = static_cast<guchar>(p.g);
      at[2] = static_cast<guchar>(p.b);
      at[3] = static_cast<guchar>(p.a);
    }
    std::string path = (root_ / name).string();
    EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
    return path;
  }

  std::shared_ptr<Picture> Read(const std::string& path) {
    return MakeBundleResources()->ReadPicture(path);
  }

  // The icon file of that name in the icons' folder, pixel by pixel.
  struct Icon {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;
    Rgba at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  };
  Icon Load(IndicatorIcons& icons, const std::string& name) {
    Icon icon;
    std::string path = icons.Folder() + "/" + name + ".png";
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    EXPECT_NE(pixbuf, nullptr) << path;
    if (!pixbuf) return icon;
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    icon.width = gdk_pixbuf_get_width(pixbuf);
    icon.height = gdk_pixbuf_get_height(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < icon.height; ++y) {
      for (int x = 0; x < icon.width; ++x) {
        const guchar* p = pixels + y * stride + x * 4;
        icon.pixels.push_back({p[0], p[1], p[2], p[3]});
      }
    }
    g_object_unref(pixbuf);
    return icon;
  }

  static std::shared_ptr<NSImageQVX> Image(std::shared_ptr<Picture> picture,
                                           std::shared_ptr<Picture> mask) {
    auto image = std::make_shared<NSImageQVX>();
    image->Constructor(std::move(picture), std::move(mask));
    image->setSize(22.0, 18.0);
    return image;
  }

  TempFolder temp_{"pictures-test"};
  fs::path root_;
};

TEST_F(DesktopPictures, ReadsPicturesWithTheirSizeAndNothingElse) {
  std::string png = Draw("red.png", {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}});
  auto picture = Read(png);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->Path(), png);
  EXPECT_EQ(picture->Width(), 3);
  EXPECT_EQ(picture->Height(), 1);

  std::ofstream(root_ / "text.png") << "not a picture";
  EXPECT_EQ(Read((root_ / "text.png").string()), nullptr);
  EXPECT_EQ(Read((root_ / "missing.png").string()), nullptr);
}

// Black in the mask shows the picture, white hides it, grey shows it in part; a transparent
// mask pixel hides it too. The wide result sits in the middle of a transparent square.
TEST_F(DesktopPictures, MaskDarknessBecomesTheIconsOpacity) {
  auto picture = Read(
      Draw("colour.png", {{0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}}));
  auto mask = Read(
      Draw("mask.png", {{0, 0, 0, 255}, {255, 255, 255, 255}, {128, 128, 128, 255}, {0, 0, 0, 0}}));
  IndicatorIcons icons;
  std::string name = icons.NameFor(Image(picture, mask));
  ASSERT_FALSE(name.empty());
  Icon icon = Load(icons, name);
  ASSERT_EQ(icon.width, 4);
  ASSERT_EQ(icon.height, 4);
  int row = 1;  // (4 - 1) / 2
  EXPECT_EQ(icon.at(0, row).a, 255);
  EXPECT_EQ(icon.at(0, row).b, 255);
  EXPECT_EQ(icon.at(1, row).a, 0);
  EXPECT_NEAR(icon.at(2, row).a, 127, 2);
  EXPECT_EQ(icon.at(3, row).a, 0);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(icon.at(x, 0).a, 0) << x;
    EXPECT_EQ(icon.at(x, 3).a, 0) << x;
  }
}

// A picture that serves as its own mask is a dark one-colour drawing: its darkness is its
// opacity, and a light rim around it keeps it visible on a dark panel. Only the pixels next to the
// drawing get the rim.
TEST_F(DesktopPictures, GreyPictureServesAsItsOwnMaskWithALightRim) {
  auto grey = Read(Draw("grey.png", {{0, 0, 0, 255},
                                     {64, 64, 64, 255},
                                     {255, 255, 255, 255},
                                     {255, 255, 255, 255},
                                     {255, 255, 255, 255},
                                     {255, 255, 255, 255},
                                     {255, 255, 255, 255}}));
  IndicatorIcons icons;
  Icon icon = Load(icons, icons.NameFor(Image(grey, grey)));
  ASSERT_EQ(icon.height, 7);
  int row = 3;  // (7 - 1) / 2
  Rgba black = icon.at(0, row);
  EXPECT_EQ(black.a, 255);
  EXPECT_EQ(black.r, 0);
  // Grey 64 is three quarters opaque, over the rim.
  Rgba grey64 = icon.at(1, row);
  EXPECT_GT(grey64.a, 191);
  EXPECT_LT(grey64.r, 128);
  // Right beside the drawing: light and mostly opaque; above and below it too.
  for (Rgba rim : {icon.at(2, row), icon.at(0, row - 1), icon.at(1, row + 1)}) {
    EXPECT_GT(rim.a, 128);
    EXPECT_GT(rim.r, 200);
  }
  // Farther away: untouched.
  for (int x = 4; x < 7; ++x) EXPECT_EQ(icon.at(x, row).a, 0) << x;
  for (int x = 0; x < 7; ++x) EXPECT_EQ(icon.at(x, 0).a, 0) << x;
}

// The shipped grey icon, drawn on a dark and on a light panel: on each, a good part of it stands
// out clearly from the panel.
TEST_F(DesktopPictures, ShippedGreyIconReadsOnDarkAndLightPanels) {
  std::string path = std::string(IPSTATUS_SOURCE_DIR) + "/resources/MenuGray2.png";
  auto grey = Read(path);
  ASSERT_NE(grey, nullptr) << path;
  IndicatorIcons icons;
  Icon icon = Load(icons, icons.NameFor(Image(grey, grey)));
  ASSERT_GT(icon.width, 0);
  for (int panel : {0x20, 0x3c, 0xd8, 0xf2}) {
    int standingOut = 0;
    for (const Rgba& p : icon.pixels) {
      double shown =
          (p.r * 299 + p.g * 587 + p.b * 114) / 1000.0 * p.a / 255.0 + panel * (255 - p.a) / 255.0;
      if (shown - panel > 90 || panel - shown > 90) ++standingOut;
    }
    // The globe's outline alone is some 90 pixels long.
    EXPECT_GT(standingOut, 150) << "panel grey " << panel;
  }
}

// The icon folders of runs that ended without removing them (killed, crashed) go when the next
// run makes its own; those of runs still going, and folders that are not a run's, stay: one
// without a lock, one open to others, and a link to a folder elsewhere that has a lock.
TEST_F(DesktopPictures, FoldersOfEndedRunsGoAtTheNextStart) {
  fs::path runtime = root_ / "runtime";
  auto folderWithLock = [](const fs::path& folder, fs::perms mode) {
    fs::create_directories(folder);
    fs::permissions(folder, mode);
    std::ofstream(folder / ".lock") << "";
    std::ofstream(folder / "ipstatus_item_1_1.png") << "icon";
  };
  fs::path ended = runtime / "ipstatus-icons-ended";
  folderWithLock(ended, fs::perms::owner_all);
  fs::path foreign = runtime / "ipstatus-icons-foreign";
  fs::create_directories(foreign);
  std::ofstream(foreign / "notes.txt") << "not a run's";
  fs::path shared = runtime / "ipstatus-icons-shared";
  folderWithLock(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  fs::path elsewhere = root_ / "elsewhere";
  folderWithLock(elsewhere, fs::perms::owner_all);
  fs::create_directory_symlink(elsewhere, runtime / "ipstatus-icons-link");

  IndicatorIcons running;
  fs::path runningFolder = running.Folder();
  ASSERT_FALSE(runningFolder.empty());
  std::string runningIcon = running.NameFor(nullptr);
  EXPECT_FALSE(fs::exists(ended));

  IndicatorIcons next;
  fs::path nextFolder = next.Folder();
  ASSERT_FALSE(nextFolder.empty());
  EXPECT_NE(nextFolder, runningFolder);
  EXPECT_TRUE(fs::exists(runningFolder / (runningIcon + ".png")));
  EXPECT_TRUE(fs::exists(foreign / "notes.txt"));
  EXPECT_TRUE(fs::exists(shared / "ipstatus_item_1_1.png"));
  EXPECT_TRUE(fs::exists(elsewhere / "ipstatus_item_1_1.png"));

  running.Clear();
  next.Clear();
  EXPECT_FALSE(fs::exists(runningFolder));
  EXPECT_FALSE(fs::exists(nextFolder));
}

// The staging folders in which runs make their icon folders, left by runs killed before they
// named them, go at the next start: with or without their lock. Those of runs still going stay,
// as do those whose lock someone holds, those of another user, those open to others, and a link
// to a folder elsewhere.
TEST_F(DesktopPictures, StagingFoldersOfKilledRunsGoAtTheNextStart) {
  fs::path runtime = root_ / "runtime";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  std::string ended = std::to_string(child);
  std::string running = std::to_string(getppid());
  enum Lock { NoLock, FreeLock, HeldLock };
  struct Case {
    const char* what;
    std::string name;
    Lock lock;
    bool goes;
    fs::perms mode = fs::perms::owner_all;
    uid_t owner = geteuid();
  };
  uid_t other = geteuid() == 0 ? 65534 : 0;
  const std::string staging = ".ipstatus-icons-new-";
  std::vector<Case> cases = {
      {"ended, with its lock", staging + ended + "-Ab1Cd2", FreeLock, true},
      {"ended before it had a lock", staging + ended + "-Ef3Gh4", NoLock, true},
      {"of an earlier version, its lock free", staging + "Ij5Kl6", FreeLock, true},
      {"running, its lock not yet taken", staging + running + "-Mn7Op8", FreeLock, false},
      {"running, without a lock yet", staging + running + "-Qr9St0", NoLock, false},
      {"its lock held", staging + ended + "-Uv1Wx2", HeldLock, false},
      {"of another user", staging + ended + "-Yz3Ab4", FreeLock, false, fs::perms::owner_all,
       other},
      {"open to others", staging + ended + "-Cd5Ef6", FreeLock, false,
       fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read},
  };
  std::vector<int> held;
  for (const Case& c : cases) {
    fs::path folder = runtime / c.name;
    fs::create_directory(folder);
    fs::permissions(folder, c.mode);
    std::ofstream(folder / "ipstatus_item_1_1.png") << "icon";
    if (c.lock != NoLock) std::ofstream(folder / ".lock") << "";
    if (c.lock == HeldLock) {
      held.push_back(open((folder / ".lock").c_str(), O_RDWR | O_CLOEXEC));
      ASSERT_EQ(flock(held.back(), LOCK_EX | LOCK_NB), 0) << c.what;
    }
    ASSERT_EQ(chown(folder.c_str(), c.owner, static_cast<gid_t>(-1)), 0) << c.what;
  }
  fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  std::ofstream(elsewhere / ".lock") << "";
  std::ofstream(elsewhere / "ipstatus_item_1_1.png") << "icon";
  fs::create_directory_symlink(elsewhere, runtime / (staging + ended + "-Gh7Ij8"));

  IndicatorIcons next;
  fs::path nextFolder = next.Folder();
  ASSERT_FALSE(nextFolder.empty());
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(runtime / c.name / "ipstatus_item_1_1.png"), !c.goes) << c.what;
  EXPECT_TRUE(fs::exists(elsewhere / "ipstatus_item_1_1.png"));
  EXPECT_TRUE(fs::is_symlink(runtime / (staging + ended + "-Gh7Ij8")));
  for (int lock : held) close(lock);
}

// On a file system that refuses RENAME_NOREPLACE, the icon folder is still made, once, under the
// name of a run's folder, and the icons are written into it.
TEST_F(DesktopPictures, IconFolderIsMadeWhereRenameRefusesNoReplace) {
  auto picture = Read(Draw("one.png", {{10, 200, 10, 255}}));
  refusingRenameCalls = 0;
  IndicatorIcons icons(RefusingRenameAt2);
  std::string blank = icons.NameFor(nullptr);
  std::string colour = icons.NameFor(Image(picture, nullptr));
  std::string folder = icons.Folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(refusingRenameCalls, 1);
  EXPECT_TRUE(fs::exists(fs::path(folder) / (blank + ".png")));
  EXPECT_TRUE(fs::exists(fs::path(folder) / (colour + ".png")));
  std::vector<std::string> inRuntime;
  for (const auto& entry : fs::directory_iterator(root_ / "runtime"))
    inRuntime.push_back(entry.path().filename());
  EXPECT_EQ(inRuntime, std::vector<std::string>{fs::path(folder).filename()});
}

// A panel looks the item's icon name up in the desktop's icon theme, with the item's folder
// appended to the theme's search path and GTK's generic fallback asked for. Where the program is
// installed, the theme holds its application icon "ipstatus": each icon of the item (none, colour,
// grey) must still be the item's own file.
TEST_F(DesktopPictures, APanelFindsEachIconInTheItemsFolderWhereTheProgramIsInstalled) {
  fs::path share = root_ / "share";
  fs::path hicolor = share / "icons" / "hicolor";
  fs::create_directories(hicolor / "scalable" / "apps");
  std::ofstream(hicolor / "index.theme")
      << "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n"
         "\n[scalable/apps]\nSize=48\nMinSize=1\nMaxSize=512\n"
         "Type=Scalable\n";
  fs::copy_file(std::string(IPSTATUS_SOURCE_DIR) + "/data/ipstatus.svg",
                hicolor / "scalable" / "apps" / "ipstatus.svg");

  auto colour = Read(Draw("colour.png", {{0, 0, 255, 255}}));
  auto grey = Read(Draw("grey.png", {{64, 64, 64, 255}}));
  IndicatorIcons icons;
  std::vector<std::pair<const char*, std::string>> names;
  for (auto [state, image] :
       {std::pair{"no icon", std::shared_ptr<NSImageQVX>()},
        std::pair{"colour", Image(colour, nullptr)}, std::pair{"grey", Image(grey, grey)}}) {
    names.emplace_back(state, icons.NameFor(image));
    ASSERT_FALSE(names.back().second.empty()) << state;
  }

  // The theme reads the folder's listing once, when first asked.
  GtkIconTheme* theme = gtk_icon_theme_new();
  std::string themes = (share / "icons").string();
  const gchar* searchPath[] = {themes.c_str()};
  gtk_icon_theme_set_search_path(theme, searchPath, 1);
  gtk_icon_theme_append_search_path(theme, icons.Folder().c_str());
  auto found = [theme](const std::string& name) -> fs::path {
    GtkIconInfo* info =
        gtk_icon_theme_lookup_icon(theme, name.c_str(), 22, GTK_ICON_LOOKUP_GENERIC_FALLBACK);
    if (!info) return {};
    fs::path file = gtk_icon_info_get_filename(info);
    g_object_unref(info);
    return file;
  };
  // The theme does hold the application icon.
  EXPECT_EQ(found("ipstatus"), hicolor / "scalable" / "apps" / "ipstatus.svg");
  for (const auto& [state, name] : names)
    EXPECT_EQ(found(name), fs::path(icons.Folder()) / (name + ".png")) << state;
  g_object_unref(theme);
}

TEST_F(DesktopPictures, OneFilePerImageAndABlankOneForNone) {
  auto picture = Read(Draw("one.png", {{10, 200, 10, 255}}));
  IndicatorIcons icons;
  auto image = Image(picture, nullptr);
  std::string first = icons.NameFor(image);
  EXPECT_EQ(icons.NameFor(image), first);
  std::string second = icons.NameFor(Image(picture, nullptr));
  EXPECT_NE(second, first);

  // No image, or one whose picture is missing: a transparent icon, never a "missing" sign.
  std::string blank = icons.NameFor(nullptr);
  EXPECT_EQ(icons.NameFor(Image(nullptr, nullptr)), blank);
  Icon none = Load(icons, blank);
  ASSERT_FALSE(none.pixels.empty());
  for (const Rgba& p : none.pixels) EXPECT_EQ(p.a, 0);

  // The folder is private to the user and goes with the icons.
  std::string folder = icons.Folder();
  EXPECT_EQ(fs::path(folder).parent_path(), root_ / "runtime");
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  icons.Clear();
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
