#pragma once
// The facts of one drive of the file browser (a configured folder standing
// for a drive letter): its label, volume serial, file-system name, kind and
// sizes, as GET_DRIVES and GET_FILEDIR report them. Read from the file
// system holding the folder (statvfs/statfs). Pure function; any thread.

#include <cstdint>
#include <filesystem>
#include <string>

namespace server::staff {

enum class DriveType { Unknown, NoDrive, Floppy, Fixed, Network, CDROM, RAM };

struct DriveFacts {
    DriveType type = DriveType::NoDrive;  // NoDrive: the folder does not exist
    std::string label;                    // the folder's own name
    uint32_t serialNumber = 0;
    std::string fileSystem;
    int64_t size = -1;  // bytes; -1 when they cannot be read
    int64_t free = -1;
};

DriveFacts readDriveFacts(const std::filesystem::path& folder);

// "XXXX-XXXX": 8 upper-case hexadecimal digits, most significant first.
std::string formatSerialNumber(uint32_t serial);

// The client's word for the kind: "RIGIDO", "RED", "RAM" ...
std::string driveTypeText(DriveType type);

}  // namespace server::staff
