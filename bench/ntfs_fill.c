/* Writes a tree into an NTFS image through libntfs-3g directly, without FUSE: creating a million
 * entries through an ntfs-3g mount takes hours, this takes minutes, and the volume is the same NTFS
 * that ntfs-3g writes. The tree comes on standard input, one entry a line, parents before children:
 *   D <parent> <name>    a folder (numbered 1, 2, ... in the order they come; 0 is the root)
 *   F <parent> <name>    an empty file
 * usage: ntfs_fill IMAGE < plan */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <ntfs-3g/types.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/unistr.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: ntfs_fill IMAGE < plan\n");
    return 2;
  }
  ntfs_volume* volume = ntfs_mount(argv[1], 0);
  if (!volume) {
    perror("ntfs_mount");
    return 1;
  }
  size_t capacity = 1 << 16, folders = 1;
  u64* records = malloc(capacity * sizeof *records);
  records[0] = FILE_root;
  ntfs_inode* parent = NULL;
  size_t parentIndex = (size_t)-1;
  char line[4096];
  unsigned long made = 0;
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\n")] = 0;
    char kind = line[0];
    char* end = NULL;
    size_t index = strtoul(line + 2, &end, 10);
    const char* name = end + 1;
    if (index >= folders || (kind != 'D' && kind != 'F')) {
      fprintf(stderr, "bad line: %s\n", line);
      return 1;
    }
    if (index != parentIndex) {
      if (parent) ntfs_inode_close(parent);
      parent = ntfs_inode_open(volume, records[index]);
      parentIndex = index;
      if (!parent) {
        perror("ntfs_inode_open");
        return 1;
      }
    }
    ntfschar* unicode = NULL;
    int length = ntfs_mbstoucs(name, &unicode);
    if (length <= 0) {
      fprintf(stderr, "name: %s\n", name);
      return 1;
    }
    ntfs_inode* created = ntfs_create(parent, const_cpu_to_le32(0), unicode, (u8)length, kind == 'D' ? S_IFDIR : S_IFREG);
    free(unicode);
    if (!created) {
      fprintf(stderr, "create %s: %s\n", name, strerror(errno));
      return 1;
    }
    if (kind == 'D') {
      if (folders == capacity) records = realloc(records, (capacity *= 2) * sizeof *records);
      records[folders++] = created->mft_no;
    }
    ntfs_inode_close(created);
    if (++made % 100000 == 0) fprintf(stderr, "%lu\n", made);
  }
  if (parent) ntfs_inode_close(parent);
  free(records);
  if (ntfs_umount(volume, FALSE)) {
    perror("ntfs_umount");
    return 1;
  }
  return 0;
}
