// Prints every table row read by mdb-reader as JSON Lines, one object per row,
// in the encodings tavrel-jet uses, so a test can compare the two readers.
// usage: node read_rows.mjs FILE TABLE [PASSWORD]
//        node read_rows.mjs FILE --all [PASSWORD]   every table, each after a "## NAME" line
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

const [file, table, password] = process.argv.slice(2);
const modules = process.env.TAVREL_NODE_MODULES;
const require = createRequire(path.join(modules ?? ".", "x.js"));
const MDBReader = (await import(require.resolve("mdb-reader"))).default;

const reader = new MDBReader(readFileSync(file), password ? { password } : {});

const pad = (n, w = 2) => String(n).padStart(w, "0");
function encode(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === "bigint") return { raw: v.toString() };
  if (v instanceof Date) {
    const ms = v.getTime();
    let s = `${pad(v.getUTCFullYear(), 4)}-${pad(v.getUTCMonth() + 1)}-${pad(v.getUTCDate())} ` +
      `${pad(v.getUTCHours())}:${pad(v.getUTCMinutes())}:${pad(v.getUTCSeconds())}`;
    if (ms % 1000 !== 0) s += "." + pad(v.getUTCMilliseconds(), 3);
    return s;
  }
  if (Buffer.isBuffer(v) || v instanceof Uint8Array) return Buffer.from(v).toString("hex");
  return v;
}

function dump(name, out) {
  const t = reader.getTable(name);
  // Complex columns are left out: mdb-reader follows them into their hidden
  // tables (and fails on some), where tavrel-jet reports the stored id.
  const columns = t.getColumns().filter((c) => c.type !== "complex");
  for (const row of t.getData({ columns: columns.map((c) => c.name) })) {
    const parts = [];
    for (const c of columns) {
      let v = encode(row[c.name]);
      if (v !== null && c.type === "repid") v = "{" + String(v).toUpperCase() + "}";
      if (v !== null && c.type === "datetimextended") {
        // "YYYY.MM.DD HH:MM:SS.nnnnnnnnn" -> "YYYY-MM-DD HH:MM:SS[.fff|.fffffff]"
        const m = /^(\d+)\.(\d+)\.(\d+) (\d+:\d+:\d+)\.(\d{9})$/.exec(v);
        if (m) {
          const ns = Number(m[5]);
          let frac = "";
          if (ns !== 0) frac = ns % 1000000 === 0 ? "." + m[5].slice(0, 3) : "." + m[5].slice(0, 7);
          v = `${m[1]}-${m[2]}-${m[3]} ${m[4]}${frac}`;
        }
      }
      const text = v !== null && typeof v === "object" && "raw" in v ? v.raw : JSON.stringify(v);
      parts.push(JSON.stringify(c.name) + ":" + text);
    }
    out.push("{" + parts.join(",") + "}");
  }
}

const out = [];
if (table === "--all") {
  for (const name of reader.getTableNames()) {
    out.push("## " + name);
    dump(name, out);
  }
} else {
  dump(table, out);
}
process.stdout.write(out.join("\n") + (out.length ? "\n" : ""));
