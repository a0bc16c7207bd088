// The licences chunk's generator on small fixtures: the lockfile's
// production packages with their licence files, and Debian packages that
// are installed, lack a copyright file or are missing.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { debianLicence, debianRecords, npmPackages, repositoryUrl, textTable } from "../../scripts/licenses.mjs";

const dirs: string[] = [];
afterEach(() => dirs.splice(0).forEach((d) => rmSync(d, { recursive: true, force: true })));
function folder(files: Record<string, string>): string {
  const root = mkdtempSync(join(tmpdir(), "licenses-"));
  dirs.push(root);
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(join(root, path, ".."), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

const dep5 = `Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: blake3
Upstream-Contact: Jack <jack@example.org>
Source: https://github.com/BLAKE3-team/BLAKE3

Files: *
Copyright: 2019 Jack
License: CC0-1.0 or Apache-2.0

Files: debian/*
License: Apache-2.0
`;

describe("the Debian packages", () => {
  it("installed ones get their version and copyright text; missing ones are left out with a warning", () => {
    const docDir = folder({ "librust-blake3-dev/copyright": dep5, "libzip-dev/copyright": "This package was debianized by someone.\n" });
    const warnings: string[] = [];
    const table = textTable();
    const query = (pkg: string) => {
      if (pkg === "libgone-dev") throw new Error("no packages found");
      return `installed\t${pkg === "libzip-dev" ? "1.7.3-1" : "1.3.1-1"}\t`;
    };
    const records = debianRecords(["librust-blake3-dev", "libgone-dev", "libzip-dev"], table, {
      query,
      docDir,
      warn: (w) => warnings.push(w),
    });
    expect(records).toEqual([
      {
        name: "librust-blake3-dev",
        version: "1.3.1-1",
        license: "(CC0-1.0 or Apache-2.0) AND Apache-2.0",
        authors: ["Jack <jack@example.org>"],
        repository: "https://github.com/BLAKE3-team/BLAKE3",
        textId: 0,
      },
      { name: "libzip-dev", version: "1.7.3-1", license: "NOASSERTION", authors: [], textId: 1 },
    ]);
    expect(table.texts[0]).toBe(`=== copyright ===\n${dep5.trimEnd()}\n`);
    expect(warnings).toEqual(["licenses: the Debian package libgone-dev is not installed; its notice is left out"]);
  });

  it("a file without the machine-readable header names no licence", () => expect(debianLicence("License: MIT\n")).toBe("NOASSERTION"));
});

describe("the npm packages", () => {
  it("takes the lockfile's production packages once each, with their licence files as shared texts", () => {
    const mit = "MIT License\n\nCopyright (c) someone\n";
    const dir = folder({
      "package-lock.json": JSON.stringify({
        packages: {
          "": { name: "page" },
          "node_modules/b": { version: "2.0.0", license: "MIT" },
          "node_modules/a": { version: "1.0.0", license: "ISC" },
          "node_modules/x/node_modules/a": { version: "1.0.0", license: "ISC" },
          "node_modules/dev-only": { version: "1.0.0", license: "MIT", dev: true },
          "node_modules/fsevents": { version: "2.3.3", license: "MIT", optional: true },
        },
      }),
      "node_modules/a/package.json": JSON.stringify({
        author: { name: "Ann", email: "ann@example.org" },
        repository: "git+https://github.com/ann/a.git",
      }),
      "node_modules/a/LICENSE": mit,
      "node_modules/b/package.json": JSON.stringify({ author: "Bob", contributors: ["Bob", { name: "Cy" }], repository: "bob/b" }),
      "node_modules/b/license.md": mit,
      "node_modules/b/NOTICE": "notice\n",
    });
    const table = textTable();
    const records = npmPackages(dir, table);
    expect(records.map((r) => [r.name, r.version, r.license, r.authors, r.repository, r.textId])).toEqual([
      ["a", "1.0.0", "ISC", ["Ann"], "https://github.com/ann/a", 1],
      ["b", "2.0.0", "MIT", ["Bob", "Cy"], "https://github.com/bob/b", 0],
      ["fsevents", "2.3.3", "MIT", [], undefined, -1],
    ]);
    expect(table.texts[0]).toBe(`=== NOTICE ===\nnotice\n\n=== license.md ===\n${mit.trimEnd()}\n`);
  });

  it.each([
    ["git+ssh://git@github.com/a/b.git", "https://github.com/a/b"],
    ["github:a/b", "https://github.com/a/b"],
    [{ type: "git", url: "https://gitlab.example/a" }, "https://gitlab.example/a"],
    ["file:../local", undefined],
    [undefined, undefined],
  ])("the repository %j is opened as %s", (repo, url) => expect(repositoryUrl(repo)).toBe(url));
});
