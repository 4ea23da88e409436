/* The bare MariaDB Connector/C read that Tavrel's conversion is measured
 * against: SELECT * of one table through a prepared statement (the binary
 * protocol), every column fetched into a buffer, rows counted.
 *   bare_read HOST PORT USER PASSWORD DATABASE TABLE
 * prints: rows=N seconds=S rows_per_second=R */
#include <mysql.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: bare_read HOST PORT USER PASSWORD DATABASE TABLE\n");
    return 2;
  }
  MYSQL* db = mysql_init(NULL);
  if (!mysql_real_connect(db, argv[1], argv[3], argv[4], argv[5], (unsigned)atoi(argv[2]), NULL, 0)) {
    fprintf(stderr, "connect: %s\n", mysql_error(db));
    return 1;
  }
  mysql_set_character_set(db, "utf8mb4");
  char sql[512];
  snprintf(sql, sizeof sql, "SELECT * FROM `%s`", argv[6]);
  double start = now();
  MYSQL_STMT* stmt = mysql_stmt_init(db);
  if (mysql_stmt_prepare(stmt, sql, strlen(sql)) || mysql_stmt_execute(stmt)) {
    fprintf(stderr, "query: %s\n", mysql_stmt_error(stmt));
    return 1;
  }
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  unsigned columns = mysql_num_fields(meta);
  MYSQL_BIND* bind = calloc(columns, sizeof *bind);
  unsigned long* lengths = calloc(columns, sizeof *lengths);
  my_bool* nulls = calloc(columns, sizeof *nulls);
  char** buffers = calloc(columns, sizeof *buffers);
  for (unsigned i = 0; i < columns; ++i) {
    buffers[i] = malloc(65536);
    bind[i].buffer_type = MYSQL_TYPE_STRING;
    bind[i].buffer = buffers[i];
    bind[i].buffer_length = 65536;
    bind[i].length = &lengths[i];
    bind[i].is_null = &nulls[i];
  }
  mysql_stmt_bind_result(stmt, bind);
  long long rows = 0, bytes = 0;
  int rc;
  while ((rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
    ++rows;
    for (unsigned i = 0; i < columns; ++i) bytes += nulls[i] ? 0 : (long long)lengths[i];
  }
  double seconds = now() - start;
  printf("rows=%lld seconds=%.3f rows_per_second=%.0f bytes=%lld\n", rows, seconds, rows / seconds, bytes);
  mysql_stmt_close(stmt);
  mysql_close(db);
  return 0;
}
