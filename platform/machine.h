#pragma once
// Facts about the machine and the desktop session: the parts of the device
// identifier, disk space and drive type, opening a web address or local file
// with the desktop's handler, and the session's proxy setting.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The counterpart of the system volume's serial number: the first four bytes
// (memory order) of the root file system's id (statvfs f_fsid), as a number
// whose least significant byte is the first. False (serial 0) when the root
// cannot be queried.
bool rootVolumeSerial(uint32_t& serial);

// The hardware address of the first network interface in /sys/class/net (by
// name) that is not a loopback and has a non-zero address; empty when none.
std::vector<unsigned char> primaryHardwareAddress();

// The id of the file system that holds the folder or file `path` itself (the
// statvfs f_fsid, or the device number where the file system gives no id),
// as hex text; empty when the path cannot be queried. A disk mounted over a
// folder has another id than the folder without it.
std::string fileSystemId(const std::string& path);

// Drive types, numbered as the Windows drive-type query numbers them.
enum DriveType : int {
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdRom = 5,
  kDriveRamDisk = 6,
};

// Total and free bytes of the file system holding the path (the nearest
// existing folder of it counts). False with errno in *error on failure.
bool diskSpace(const std::string& path, uint64_t& totalBytes, uint64_t& freeBytes, int* error = nullptr);
// The bytes this process may still write on the file system holding the path
// (statvfs f_bavail: without the part kept for the superuser); false when
// the file system cannot be asked.
bool availableSpace(const std::string& path, uint64_t& bytes);
// kDriveRemote for network file systems, kDriveFixed for the others,
// kDriveNoRootDir when the path's file system cannot be found.
int driveType(const std::string& path);

// True for the addresses the desktop may open for us: http and https URLs and
// local file URLs (file:///path or file://localhost/path), without control
// characters.
bool isOpenableUrl(const std::string& url);
// Opens an openable URL with xdg-open (or $ORVA_OPEN_COMMAND), started with an
// argument vector, never through a shell. Returns 0 on success; otherwise a
// failure number: -1 not an openable URL, -2 the program could not be
// started, else the opener's exit status (127: opener not found).
int openUrl(const std::string& url);

// The session's proxy from https_proxy, http_proxy or all_proxy (first set
// one; the upper-case forms when no lower-case one is set), as "host" or
// "host:port": a URL loses its scheme, credentials and path. False when none.
bool systemProxy(std::string& hostPort);

}  // namespace platform
