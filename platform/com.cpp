#include "platform/com.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace platform {
namespace com {

namespace {

// Builds a GUID from its four fields, the last eight given as separate bytes, so that the
// interface ids below can be initialised as constants.
constexpr GUID makeGuid(uint32_t a, uint16_t b, uint16_t c, uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3,
                        uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7) {
  return GUID{a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
}

// Maps one hex digit of either case to 0 through 15, and any other character to -1, which
// guidFromString treats as malformed.
int hexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The header in front of the bytes of a global memory block.
struct BlockHeader {
  // Holds kBlockMagic while the block is allocated; header() rejects any other value.
  uint32_t magic;
  // Counts the outstanding globalLock calls; globalUnlock never takes it below zero.
  uint32_t locks;
  // The number of bytes the caller asked for, not counting the header.
  size_t size;
};
constexpr uint32_t kBlockMagic = 0x4F52474Cu;
constexpr uint32_t kFreedMagic = 0x46524545u;

// Null for a null pointer or for one whose magic is not kBlockMagic; every block function passes
// through this check.
BlockHeader* header(HGLOBAL block) {
  auto* h = static_cast<BlockHeader*>(block);
  return h && h->magic == kBlockMagic ? h : nullptr;
}

}  // namespace

const GUID IID_IUnknown = makeGuid(0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
const GUID IID_IClassFactory = makeGuid(0x00000001, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
const GUID IID_IDispatch = makeGuid(0x00020400, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
const GUID IID_IShellIconOverlayIdentifier =
    makeGuid(0x0C6C4200, 0xC589, 0x11D0, 0x99, 0x9A, 0x00, 0xC0, 0x4F, 0xD6, 0x55, 0xE1);
const GUID IID_IShellExtInit = makeGuid(0x000214E8, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
const GUID IID_IContextMenu = makeGuid(0x000214E4, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
const GUID IID_IDataObject = makeGuid(0x0000010E, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);

// Compares field by field, so any padding bytes inside GUID never take part.
bool operator==(const GUID& a, const GUID& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

std::wstring guidToString(const GUID& g) {
  // The 38 characters of the braced form plus the ending zero fit in 40.
  wchar_t buf[40];
  std::swprintf(buf, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

bool guidFromString(const std::wstring& text, GUID& out) {
  // {8-4-4-4-12}
  if (text.size() != 38 || text.front() != L'{' || text.back() != L'}') return false;
  // Positions of the four dashes in the 38-character braced form.
  static const size_t dashes[] = {9, 14, 19, 24};
  for (size_t d : dashes) {
    if (text[d] != L'-') return false;
  }
  uint8_t bytes[16];
  size_t n = 0;
  // Walks the 36 inner characters two at a time and skips the dashes; a pair that is split by a
  // dash or holds a non-hex character fails. For example, {01234567-... gives bytes[0]=0x01 and
  // bytes[1]=0x23.
  for (size_t i = 1; i < 37; ++i) {
    if (text[i] == L'-') continue;
    const int hi = hexValue(text[i]);
    const int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0 || text[i + 1] == L'-') return false;
    bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
    ++i;
  }
  if (n != 16) return false;
  // The first three fields are read big-endian from the text, so 01234567 becomes data1 0x01234567
  // whatever the machine's byte order; data4 keeps text order.
  out.data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  out.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  out.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(out.data4, bytes + 8, 8);
  return true;
}

HGLOBAL globalAlloc(size_t bytes) {
  // calloc zeroes both the header (locks starts at 0) and the bytes, and makeFileList relies on
  // those zero bytes for its ends.
  auto* h = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + bytes));
  if (!h) return nullptr;
  h->magic = kBlockMagic;
  h->size = bytes;
  return h;
}

void* globalLock(HGLOBAL block) {
  BlockHeader* h = header(block);
  if (!h) return nullptr;
  ++h->locks;
  return h + 1;
}

bool globalUnlock(HGLOBAL block) {
  BlockHeader* h = header(block);
  if (!h || h->locks == 0) return false;
  // True while other locks remain; false when this was the last lock or when the block was not
  // locked.
  return --h->locks > 0;
}

size_t globalSize(HGLOBAL block) {
  BlockHeader* h = header(block);
  return h ? h->size : 0;
}

void globalFree(HGLOBAL block) {
  BlockHeader* h = header(block);
  if (!h) return;
  h->magic = kFreedMagic;
  std::free(h);
}

HGLOBAL makeFileList(const std::u16string* paths, size_t count) {
  // Counts each path plus its zero, plus the final zero. For the paths "a" and "bc" that is 1 + 2
  // + 3 = 6 units, laid out as a,0,b,c,0,0.
  size_t units = 1;
  for (size_t i = 0; i < count; ++i) units += paths[i].size() + 1;
  HGLOBAL block = globalAlloc(units * sizeof(char16_t));
  auto* p = static_cast<char16_t*>(globalLock(block));
  // A failed allocation returns null here, because locking a null block gives null.
  if (!p) return block;
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(p, paths[i].data(), paths[i].size() * sizeof(char16_t));
    p += paths[i].size() + 1;  // the block is zeroed, so the ends are in place
  }
  globalUnlock(block);
  return block;
}

uint32_t dragQueryFile(const void* lockedList, size_t listBytes, uint32_t index, char16_t* buffer, uint32_t size) {
  const auto* p = static_cast<const char16_t*>(lockedList);
  const size_t units = p ? listBytes / sizeof(char16_t) : 0;
  size_t pos = 0;
  uint32_t n = 0;
  // Stops at the empty entry (the list's final zero) or at the end of the bytes, whichever comes
  // first.
  while (pos < units && p[pos] != 0) {
    size_t end = pos;
    while (end < units && p[end] != 0) ++end;
    if (n == index) {
      const size_t len = end - pos;
      if (buffer && size > 0) {
        // With the list a,0,b,c,0,0, index 1 and size 2, len is 2 but only b fits, so 1 is
        // returned.
        const size_t copy = len < size - 1 ? len : size - 1;
        std::memcpy(buffer, p + pos, copy * sizeof(char16_t));
        buffer[copy] = 0;
        return static_cast<uint32_t>(copy);
      }
      return static_cast<uint32_t>(len);
    }
    ++n;
    pos = end + 1;
  }
  // The index lies past the last file: the count query gets the count, and any other index gets 0.
  return index == 0xFFFFFFFFu ? n : 0;
}

void releaseStgMedium(StgMedium& medium) {
  // When an owner is given in forRelease, it is released instead and the block is not freed here.
  if (medium.forRelease) {
    medium.forRelease->Release();
  } else if (medium.tymed == TYMED_HGLOBAL) {
    globalFree(medium.global);
  }
  // The medium is reset in either case, so a second release finds nothing to release or free.
  medium = StgMedium{0, nullptr, nullptr};
}

HRESULT copyText(char16_t* buffer, size_t size, const std::u16string& text) {
  if (!buffer || size == 0) return E_INVALIDARG;
  // The text fits only when one unit is left over for the zero.
  if (text.size() < size) {
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[text.size()] = 0;
    return S_OK;
  }
  std::memcpy(buffer, text.data(), (size - 1) * sizeof(char16_t));
  buffer[size - 1] = 0;
  return STRSAFE_E_INSUFFICIENT_BUFFER;
}

HRESULT copyText(char* buffer, size_t size, const std::string& text) {
  if (!buffer || size == 0) return E_INVALIDARG;
  if (text.size() < size) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return S_OK;
  }
  // Example: "aé" is 61 C3 A9. With size 3, cut starts at 2 on A9, a continuation byte, and backs
  // up to 1, so only "a" is copied.
  size_t cut = size - 1;
  // Never end inside a multi-byte character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::memcpy(buffer, text.data(), cut);
  buffer[cut] = 0;
  return STRSAFE_E_INSUFFICIENT_BUFFER;
}

}  // namespace com
}  // namespace platform
