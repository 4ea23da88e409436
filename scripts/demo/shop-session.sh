# Sourced by scripts/demo.sh and tools/main-window-shots/run.sh.
# write_shop_session SESSION TARGET: writes a many-to-many session (.ula) that
# converts every table of the sample shop into new tables of the Access file
# TARGET, with the logon of both sides (the MySQL server named by
# TAVREL_TEST_MYSQL_PORT/USER/PASSWORD). The file is readable by its owner only.
shop_tables=(category supplier product customer orders order_item payment review)

write_shop_session() {
  local session="$1" target="$2" maps="" items t
  for t in "${shop_tables[@]}"; do maps="$maps${maps:+|}-1;$t;To Be Created"; done
  items=$(IFS=,; echo "${shop_tables[*]}")
  (
    umask 077
    printf '\r\n[Load]\r\nConvertType=TableSetToTableSet\r\nSourceType=TableSet\r\nDestType=TableSet\r\nSourceStoreType=\r\nSourceSchema=shop\r\nShowViews=0\r\nSelectedItems=%s\r\nColumns=\r\nSelectedColumnNames=\r\nMapColumns=0\r\nSourceTable=\r\nDestSchema=\r\nLoadType=Append\r\nTableMaps=%s\r\nFieldsMaps=\r\nLoadRowsType=All\r\nLoadRows=0\r\nSkipRows=0\r\nErrorsToAllow=0\r\nLogFile=\r\n' \
      "$items" "$maps" > "$session"
    printf '[SourceDB]\r\nDBType=Mysql\r\nServer=127.0.0.1\r\nPort=%s\r\nUsername=%s\r\nDatabase=shop\r\nSavePassword=1\r\nPasswordEncrypted=0\r\nPassword=%s\r\nUseUnicode=1\r\nUseSSH=0\r\n' \
      "$TAVREL_TEST_MYSQL_PORT" "$TAVREL_TEST_MYSQL_USER" "$TAVREL_TEST_MYSQL_PASSWORD" >> "$session"
    printf '[TargetDB]\r\nDBType=Access\r\nDatabase=%s\r\nUsername=\r\nSavePassword=0\r\nPasswordEncrypted=0\r\nPassword=\r\nUseUnicode=1\r\nUseSSH=0\r\n' "$target" >> "$session"
  )
}
