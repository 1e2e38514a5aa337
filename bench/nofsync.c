/* Makes fsync, fdatasync and syncfs no-ops for one process (LD_PRELOAD), so the benchmark can
   show how much of an install is the cost of forcing every file to disk. Never used outside
   bench/. */
int fsync(int fd) {
  (void)fd;
  return 0;
}
int fdatasync(int fd) {
  (void)fd;
  return 0;
}
int syncfs(int fd) {
  (void)fd;
  return 0;
}
