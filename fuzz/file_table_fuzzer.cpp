// The file-table reader over any bytes at all: a raw volume, or (most inputs) a small valid volume with
// the input written over part of it, so that mutations reach records, attributes, data runs and
// attribute lists behind a boot sector that parses. Whatever the bytes, the reader must return (no
// endless loop), read nothing outside its buffers (ASan), and hand back a table whose names lie in its
// text, whose folders' children are really theirs, and whose paths from the root end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "ntfs/file_table.h"
#include "ntfs/testing/volume_builder.h"

namespace {

using namespace tessvane::ntfs;
using tessvane::fuzz::require;

std::vector<std::uint8_t> makeTemplate() {
  using namespace tessvane::ntfs::testing;
  VolumeBuilder v(40);
  v.fragmentTable(16);
  v.spillTableRuns(15);
  const FileReference root{kRootRecord, kRootRecord};
  auto folder = [](FileReference parent, std::u16string_view name) {
    RecordSpec r;
    r.directory = true;
    r.attributes = {standardInformation(0), fileName(parent, name)};
    return r;
  };
  v.set(16, folder(root, u"dir"));
  v.set(17, folder({16, 1}, u"sub"));
  RecordSpec linked;
  linked.attributes = {standardInformation(0x20), fileName({16, 1}, u"linked"),
                       fileName({17, 1}, u"LINKED~1", kDosNamespace), fileName({17, 1}, u"other", kPosixNamespace),
                       nonResidentData(70000, {{0, 10, 30}, {10, 60, -1}})};
  v.set(18, linked);
  RecordSpec base;
  base.attributes = {standardInformation(0x400),
                     residentAttributeList({{kFileName, 0, {19, 1}}, {kFileName, 0, {20, 1}}, {kData, 0, {20, 1}}}),
                     fileName({16, 1}, u"base"), reparsePoint(0xA000000C)};
  v.set(19, base);
  RecordSpec extension;
  extension.base = {19, 1};
  extension.attributes = {fileName({17, 1}, u"from extension"), nonResidentData(4096, {{0, 4, 34}})};
  v.set(20, extension);
  const std::vector<std::uint8_t> list = attributeListValue({{kFileName, 0, {22, 1}}, {kFileName, 0, {21, 1}}});
  const std::uint64_t cluster = v.addData(list);
  AttributeSpec outside;
  outside.type = kAttributeList;
  outside.nonResident = true;
  outside.mapping = encodeRuns({{0, 1, static_cast<std::int64_t>(cluster)}});
  outside.allocatedSize = kClusterBytes;
  outside.dataSize = list.size();
  RecordSpec listed;
  listed.attributes = {standardInformation(0), outside, fileName({17, 1}, u"listed")};
  v.set(21, listed);
  RecordSpec spilled;
  spilled.base = {21, 1};
  spilled.attributes = {fileName({16, 1}, std::u16string{u'x', char16_t(0xD800)})};
  v.set(22, spilled);
  return v.build();
}

void checkTable(const FileTable& table) {
  // Every folder reached from the root once, whatever the names say: a cycle would reach one again.
  std::set<std::uint64_t> seen{kRootRecord};
  std::vector<std::uint64_t> pending{kRootRecord};
  while (!pending.empty()) {
    const std::uint64_t folder = pending.back();
    pending.pop_back();
    for (const NameRecord& name : table.children(folder)) {
      require(name.parent == folder, "a child belongs to its folder");
      require(name.child >= kFirstUserRecord, "no system file is listed");
      require(!table.text(name).empty(), "every name has text");
      const FileRecord* r = table.record(name.child);
      require(r != nullptr && r->state != RecordState::Free, "a listed name's file is in use");
      if (r->isDirectory() && !r->isReparsePoint() && r->state == RecordState::InUse && seen.insert(name.child).second) {
        pending.push_back(name.child);
        (void)table.pathFromRoot(name.childReference());
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> kTemplate = makeTemplate();
  if (size < 3) return 0;
  std::vector<std::uint8_t> volume;
  if (data[0] % 8 == 0) {
    volume.assign(data + 1, data + size);
  } else {
    // The input written over the template at an offset it chooses, in steps of 8 bytes.
    volume = kTemplate;
    const std::size_t at = (std::size_t{data[1]} | std::size_t{data[2]} << 8) * 8 % volume.size();
    const std::size_t take = std::min(size - 3, volume.size() - at);
    std::memcpy(volume.data() + at, data + 3, take);
  }
  MemoryByteSource source(volume);
  ReadOptions options;
  options.chunkBytes = 4096;
  tessvane::Result<FileTable> table = readFileTable(source, options);
  if (!table.ok()) return 0;
  require(table->recordCount() * table->geometry().bytesPerRecord <= volume.size(),
          "the table is no larger than the bytes it was read from");
  checkTable(*table);
  return 0;
}
