// The context-menu handler of the loaded module, driven as the file manager
// drives it: initialise with a selection, fill a menu, run a command, ask
// for command strings.
#include <gtest/gtest.h>

#include "ext_module.h"
#include "shell_fakes.h"

using namespace orvatest;
using namespace platform::com;

namespace {

// Owns one instance of the context-menu class through two interface pointers: init comes from the
// class factory and menu from QueryInterface on it. The destructor releases each pointer that is
// non-null, menu first. If creation fails, both stay null and ASSERT_TRUE(h.menu) ends that case.
struct Handler {
  IShellExtInit* init = createExtObject<IShellExtInit>(ovext::CLSID_HalvernContextMenuExt, IID_IShellExtInit);
  IContextMenu* menu = nullptr;
  Handler() {
    // QueryInterface adds its own reference, so menu needs its own Release in the destructor.
    if (init) init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu));
  }
  ~Handler() {
    if (menu) menu->Release();
    if (init) init->Release();
  }
};

// Submenu texts expected for a file selection. A folder or background selection gets only the
// first entry, so the number of ids used depends on the kind of selection.
const std::vector<std::string> kFileEntries = {"立刻同步一次(&I)", "外链", "共享"};
const std::vector<std::string> kFolderEntries = {"立刻同步一次(&I)"};

// Each case initialises a fresh handler, and only cases whose Initialize returns S_OK go on to
// build a menu. The expected count is the number of ids used: three entries plus the submenu item
// gives 4 for a file, and one entry plus the submenu item gives 2 for a folder.
TEST(ContextMenu, SelectionsAndTheEntriesTheyGet) {
  // The path lies inside the root but is 14 + 286 = 300 characters long, so it is rejected for its
  // length alone.
  const std::string tooLong = "/test/halvern/" + std::string(286, 'n');
  const struct Case {
    const char* name;
    const char16_t* folder;
    std::vector<std::string> files;
    // When true, Initialize gets a null data object instead of the FileList. This separates "no
    // selection" (null) from "an empty file list" (non-null but empty), and both are rejected.
    bool noData;
    HRESULT init;
    HRESULT count;
    std::vector<std::string> submenu;
  } cases[] = {
      {"file in any letter case", nullptr, {"/TEST/Halvern/a.txt", "/elsewhere/b"}, false, S_OK, 4, kFileEntries},
      {"folder background", u"/test/halvern/dir", {}, true, S_OK, 2, kFolderEntries},
      {"the root itself", u"/test/halvern", {}, true, S_OK, 2, kFolderEntries},
      {"outside the root", nullptr, {"/test/elsewhere/a"}, false, E_INVALIDARG, 0, {}},
      {"only the first file counts", nullptr, {"/elsewhere/b", "/test/halvern/a"}, false, E_INVALIDARG, 0, {}},
      {"no selection", nullptr, {}, true, E_INVALIDARG, 0, {}},
      {"an empty file list", nullptr, {}, false, E_INVALIDARG, 0, {}},
      {"a name longer than the buffer", nullptr, {tooLong}, false, E_INVALIDARG, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handler h;
    ASSERT_TRUE(h.menu);
    FileList data(c.files);
    ASSERT_EQ(c.init, h.init->Initialize(c.folder, c.noData ? nullptr : &data, nullptr));
    // A rejected selection ends the case before any menu is queried.
    if (c.init != S_OK) continue;

    // Two host items are put in first so the test can see where the handler inserts. It asks for
    // index 1, between Open and Copy.
    RecordingMenu menu;
    menu.insertItem(0, MenuItem{MenuItem::Text, 1, u"Open", nullptr, nullptr});
    menu.insertItem(1, MenuItem{MenuItem::Text, 2, u"Copy", nullptr, nullptr});
    // Ids may run from 100 to 200, and the HRESULT returned carries the number of ids used.
    EXPECT_EQ(c.count, h.menu->QueryContextMenu(&menu, 1, 100, 200, CMF_NORMAL));
    // Separators read back as "----". The handler puts a separator, its own item and another
    // separator at index 1, which pushes Copy to the end.
    ASSERT_EQ((std::vector<std::string>{"Open", "----", "澜汐云盘", "----", "Copy"}), menu.texts());
    const auto& root = menu.entries[2];
    EXPECT_TRUE(root.bitmap);
    // The item that opens the submenu takes the last id used. For a file that is 100 + 4 - 1 =
    // 103, after entries 100 to 102; for a folder it is 101.
    EXPECT_EQ(100u + c.count - 1, root.id);
    ASSERT_NE(nullptr, root.submenu);
    EXPECT_EQ(c.submenu, root.submenu->texts());
    // Submenu entries take consecutive ids from idCmdFirst, in their listed order.
    for (size_t i = 0; i < root.submenu->entries.size(); ++i) EXPECT_EQ(100 + i, root.submenu->entries[i].id);

    // Asked for the default entry only, the handler adds nothing.
    RecordingMenu defaults;
    // The 0 returned is both S_OK and a count of no ids used.
    EXPECT_EQ(0, h.menu->QueryContextMenu(&defaults, 0, 100, 200, CMF_DEFAULTONLY));
    EXPECT_TRUE(defaults.entries.empty());
  }
}

// The path is given in mixed case, and each box shows it exactly as given, after the offset of the
// command that ran.
TEST(ContextMenu, CommandsShowTheSelectedPath) {
  Handler h;
  FileList data({"/Test/HALVERN/Report 1.txt"});
  ASSERT_EQ(S_OK, h.init->Initialize(nullptr, &data, nullptr));
  RecordingMenu menu;
  // Here idCmdFirst is 1, not 100. The verbs below are offsets from it, so they name the same
  // commands as before.
  ASSERT_EQ(4, h.menu->QueryContextMenu(&menu, 0, 1, 100, CMF_NORMAL));

  const struct Case {
    const char* verb;
    HRESULT result;
    const char* box;
  } cases[] = {
      {verbFromOffset(0), S_OK, "ATLShellExtContextMenuHandler|0, The selected file is:\n\n/Test/HALVERN/Report 1.txt"},
      {verbFromOffset(1), S_OK, "ATLShellExtContextMenuHandler|1, The selected file is:\n\n/Test/HALVERN/Report 1.txt"},
      {verbFromOffset(2), S_OK, "ATLShellExtContextMenuHandler|2, The selected file is:\n\n/Test/HALVERN/Report 1.txt"},
      {verbFromOffset(3), E_FAIL, nullptr},  // the submenu's own entry has no command
      {verbFromOffset(5), E_FAIL, nullptr},  // past the commands
      {"open", E_FAIL, nullptr},             // a text verb
  };
  for (const Case& c : cases) {
    RecordingWindow window;
    // The window receives any message box. Only offsets 0 to 2 run a command; the submenu's own
    // item, an offset past the commands and a text verb all fail.
    CMInvokeCommandInfo info{sizeof(CMInvokeCommandInfo), 0, &window, c.verb};
    EXPECT_EQ(c.result, h.menu->InvokeCommand(&info));
    if (c.box) {
      // Each command shows exactly one box.
      ASSERT_EQ(1u, window.boxes.size());
      EXPECT_EQ(c.box, window.boxes[0]);
      EXPECT_EQ(MB_ICONINFORMATION | MB_OK, window.style);
    } else {
      // A failed verb shows nothing.
      EXPECT_TRUE(window.boxes.empty());
    }
  }
}

// The buffer size is counted in characters of the requested type. When the text does not fit, the
// call returns STRSAFE_E_INSUFFICIENT_BUFFER and still leaves a terminated prefix of size - 1
// characters. For example, wide size 3 keeps two characters and narrow size 10 keeps nine.
TEST(ContextMenu, CommandStringsAreCutToTheBuffer) {
  Handler h;
  FileList data({"/test/halvern/a.txt"});
  ASSERT_EQ(S_OK, h.init->Initialize(nullptr, &data, nullptr));
  RecordingMenu menu;
  ASSERT_EQ(4, h.menu->QueryContextMenu(&menu, 0, 1, 100, CMF_NORMAL));

  const struct Case {
    uintptr_t offset;
    uint32_t type;
    uint32_t size;
    HRESULT result;
    const char* text;  // UTF-8 of what the buffer holds; null: left as it was
  } cases[] = {
      {1, GCS_HELPTEXTW, 64, S_OK, "对文件发布外链"},
      {1, GCS_HELPTEXTW, 3, STRSAFE_E_INSUFFICIENT_BUFFER, "对文"},
      {0, GCS_HELPTEXTW, 64, S_OK, "立刻同步一次"},
      {2, GCS_HELPTEXTA, 64, S_OK, "共享"},
      {0, GCS_HELPTEXTA, 8, STRSAFE_E_INSUFFICIENT_BUFFER, "立刻"},  // whole characters only
      {0, GCS_VERBW, 64, S_OK, "halvern context menu shell extention"},
      {2, GCS_VERBA, 10, STRSAFE_E_INSUFFICIENT_BUFFER, "halvern c"},
      {3, GCS_HELPTEXTW, 64, S_OK, ""},
      {0, GCS_VALIDATEW, 64, S_OK, nullptr},
      {5, GCS_HELPTEXTW, 64, E_INVALIDARG, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.type) + "/" + std::to_string(c.size));
    // GCS_VALIDATEW counts as wide, so it is handed the char16_t buffer.
    const bool wide = c.type == GCS_HELPTEXTW || c.type == GCS_VERBW || c.type == GCS_VALIDATEW;
    char16_t wbuf[64];
    char nbuf[64];
    // Both buffers start as '#' with no terminator. An untouched buffer is then detectable, and
    // any text read back must end with the handler's own terminator.
    std::fill(std::begin(wbuf), std::end(wbuf), u'#');
    std::fill(std::begin(nbuf), std::end(nbuf), '#');
    // The wide buffer is passed as char*, since GetCommandString takes it that way whatever the
    // type.
    char* buffer = wide ? reinterpret_cast<char*>(wbuf) : nbuf;
    EXPECT_EQ(c.result, h.menu->GetCommandString(c.offset, c.type, nullptr, buffer, c.size));
    if (c.text) {
      EXPECT_EQ(c.text, wide ? platform::utf16ToUtf8(wbuf) : std::string(nbuf));
    } else {
      // Both first characters are checked, so whichever buffer was passed must be unwritten.
      EXPECT_EQ(u'#', wbuf[0]);
      EXPECT_EQ('#', nbuf[0]);
    }
  }
}

}  // namespace
