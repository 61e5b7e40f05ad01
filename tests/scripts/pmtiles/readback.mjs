// Reads a PMTiles archive back with npm's reader: prints one JSON object with its header,
// its metadata and the SHA-1 of each tile asked for ("z/x/y" arguments; null for none).
//   node readback.mjs ARCHIVE Z/X/Y...
import { createHash } from "node:crypto";
import { openSync, readSync } from "node:fs";
import { PMTiles } from "pmtiles";

const [path, ...tiles] = process.argv.slice(2);
const fd = openSync(path, "r");
const source = {
  getKey: () => path,
  getBytes: async (offset, length) => {
    const buf = Buffer.alloc(length);
    const n = readSync(fd, buf, 0, length, offset);
    const data = buf.subarray(0, n);
    return { data: data.buffer.slice(data.byteOffset, data.byteOffset + n) };
  },
};
const archive = new PMTiles(source);
const header = await archive.getHeader();
const metadata = await archive.getMetadata();
const sums = {};
for (const t of tiles) {
  const [z, x, y] = t.split("/").map(Number);
  const got = await archive.getZxy(z, x, y);
  sums[t] = got ? createHash("sha1").update(Buffer.from(got.data)).digest("hex") : null;
}
console.log(JSON.stringify({ header, metadata, sums }));
