/*
 * Ejects the card behind a mount point through UDisks2. eject looks the mount point up in the
 * mount table, finds its block device, and derives the UDisks2 block object path. It then unmounts
 * the filesystem and reads the block's Drive, which it powers off if it can or else ejects if it
 * is ejectable. The helpers build calls and read typed properties through Properties.Get, and any
 * failure reaches the caller as orvane::Error.
 */
#include "platform/dbus/UDisks2Ejector.h"

#include "platform/core/Error.h"
#include "platform/dbus/SystemBus.h"
#include "platform/disks/BlockDevices.h"
#include "platform/disks/MountTable.h"

#include <fmt/format.h>

#include <cerrno>

namespace orvane {

namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
// Unmounting flushes what is still cached for the card, which can take a while.
constexpr auto kEjectTimeout = std::chrono::minutes(5);
constexpr auto kQueryTimeout = std::chrono::seconds(25);

// The returned Message owns the request; a failed build throws before anything is wrapped.
SystemBus::Message newCall(sd_bus* bus, const std::string& path, const char* interface, const char* member) {
    sd_bus_message* raw = nullptr;
    SystemBus::check(sd_bus_message_new_method_call(bus, &raw, kService, path.c_str(), interface, member),
                     "Building the eject request");
    return SystemBus::Message(raw);
}

// Calls a UDisks2 method whose only argument is an empty options dictionary.
void callWithNoOptions(sd_bus* bus, const std::string& path, const char* interface, const char* member) {
    SystemBus::Message request = newCall(bus, path, interface, member);
    // The trailing 0 is the number of entries in the dictionary.
    SystemBus::check(sd_bus_message_append(request.get(), "a{sv}", 0), "Building the eject request");
    SystemBus::call(bus, request.get(), kEjectTimeout);
}

SystemBus::Message property(sd_bus* bus, const std::string& path, const char* interface, const char* name,
                            const char* type) {
    SystemBus::Message request = newCall(bus, path, "org.freedesktop.DBus.Properties", "Get");
    SystemBus::check(sd_bus_message_append(request.get(), "ss", interface, name), "Building the eject request");
    SystemBus::Message reply = SystemBus::call(bus, request.get(), kQueryTimeout);
    // Properties.Get answers with a variant; entering it with the expected type makes a reply of
    // another type fail at this step.
    SystemBus::check(sd_bus_message_enter_container(reply.get(), 'v', type), "Reading the drive of the volume");
    return reply;
}

std::string objectPathProperty(sd_bus* bus, const std::string& path, const char* interface, const char* name) {
    SystemBus::Message reply = property(bus, path, interface, name, "o");
    const char* value = nullptr;
    SystemBus::check(sd_bus_message_read(reply.get(), "o", &value), "Reading the drive of the volume");
    // The string read points into reply, so it is copied into the result before reply is freed; a
    // null value counts as "/", the path of no object.
    return value ? value : "/";
}

bool booleanProperty(sd_bus* bus, const std::string& path, const char* interface, const char* name) {
    SystemBus::Message reply = property(bus, path, interface, name, "b");
    int value = 0;
    SystemBus::check(sd_bus_message_read(reply.get(), "b", &value), "Reading the drive of the volume");
    return value != 0;
}

}  // namespace

UDisks2Ejector::UDisks2Ejector(Options options) : options_(std::move(options)) {}

// ASCII letters and digits stay, and every other byte becomes "_" plus two lower-case hex digits:
// "sdb1" stays as it is, while "dm-0" becomes dm_2d0.
std::string UDisks2Ejector::blockObjectPath(std::string_view deviceName) {
    std::string path = "/org/freedesktop/UDisks2/block_devices/";
    for (unsigned char c : deviceName) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain) {
            path.push_back(static_cast<char>(c));
        } else {
            path += fmt::format("_{:02x}", c);
        }
    }
    return path;
}

std::string UDisks2Ejector::deviceAt(const DiskRoots& roots, const std::filesystem::path& mountPoint) {
    // The mount point is normalised lexically, with no symlink resolution, before lookup, so
    // "/media/./card" finds "/media/card".
    const auto mount = MountTable::at(MountTable::read(roots.mountInfo), mountPoint.lexically_normal().string());
    // No mount at that point gives ENOENT, and a mount with no block device gives ENOTBLK; both
    // name the mount point.
    if (!mount) throw Error::posix(ENOENT, mountPoint.string());
    const auto device = BlockDevices::ofMount(roots, *mount);
    if (!device) throw Error::posix(ENOTBLK, mountPoint.string());
    return device->name;
}

void UDisks2Ejector::eject(const std::filesystem::path& mountPoint) {
    const std::string object = blockObjectPath(deviceAt(options_.roots, mountPoint));
    SystemBus::Bus bus = SystemBus::connect(options_.busAddress);
    // Unmounting comes first, so if it throws, the drive is never powered off or ejected.
    callWithNoOptions(bus.get(), object, "org.freedesktop.UDisks2.Filesystem", "Unmount");
    // A loop device or a mapped volume has no drive of its own ("/"); unmounting is all there is.
    const std::string drive = objectPathProperty(bus.get(), object, "org.freedesktop.UDisks2.Block", "Drive");
    if (drive == "/") return;
    // Power-off is tried before eject; a drive that can do neither is left as it is after
    // unmounting.
    if (booleanProperty(bus.get(), drive, "org.freedesktop.UDisks2.Drive", "CanPowerOff")) {
        callWithNoOptions(bus.get(), drive, "org.freedesktop.UDisks2.Drive", "PowerOff");
    } else if (booleanProperty(bus.get(), drive, "org.freedesktop.UDisks2.Drive", "Ejectable")) {
        callWithNoOptions(bus.get(), drive, "org.freedesktop.UDisks2.Drive", "Eject");
    }
}

}  // namespace orvane
