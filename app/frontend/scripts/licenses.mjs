// Builds the licences chunk: one module exporting LICENSES_JSON, the notices
// of everything the launcher is built from. The page's production npm
// packages come from the lockfile and their installed folders; the C++
// libraries from the Debian packages that provide them (dpkg-query and
// /usr/share/doc/<package>/copyright). The build runs it through the Vite
// plugin in vite.config.ts, so nothing is written into src/; run by hand it
// prints the module (or writes it to the path given as first argument).
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const frontendDir = resolve(here, "..");

// The Debian packages of the libraries the launcher links.
export const debianPackages = [
  "libboost1.81-dev",
  "libboost-url1.81-dev",
  "libcurl4-openssl-dev",
  "libssl-dev",
  "libsodium-dev",
  "librust-blake3-dev",
  "nlohmann-json3-dev",
  "libspdlog-dev",
  "libfmt-dev",
  "libzstd-dev",
  "liblzma-dev",
  "zlib1g-dev",
  "libzip-dev",
  "libbrotli-dev",
  "libicu-dev",
  "libidn2-dev",
  "libacl1-dev",
  "libsecret-1-dev",
  "libgtk-3-dev",
  "libwebkit2gtk-4.1-dev",
  "libayatana-appindicator3-dev",
  "libnotify-dev",
];

const licenceFile = /^(licen[cs]e|copying|notice)([.\-_].*)?$/i;

const byName = (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : a.version < b.version ? -1 : a.version > b.version ? 1 : 0);

// Texts are kept once; records point at them by index.
export function textTable() {
  const texts = [];
  const index = new Map();
  return {
    texts,
    add(text) {
      if (text === null) return -1;
      let at = index.get(text);
      if (at === undefined) {
        at = texts.length;
        texts.push(text);
        index.set(text, at);
      }
      return at;
    },
  };
}

const headed = (file, body) => `=== ${file} ===\n${body.replace(/\s+$/, "")}\n`;

function personName(p) {
  if (typeof p === "string") return p.trim();
  if (p && typeof p === "object" && typeof p.name === "string") return p.name.trim();
  return "";
}

// An address the dialog can open in the browser, or undefined.
export function repositoryUrl(repo) {
  let url = typeof repo === "string" ? repo : repo && typeof repo.url === "string" ? repo.url : "";
  url = url.trim();
  if (url === "") return undefined;
  const shorthand = /^(?:github:)?([\w.-]+\/[\w.-]+)$/.exec(url);
  if (shorthand) return `https://github.com/${shorthand[1]}`;
  url = url
    .replace(/^git\+/, "")
    .replace(/^git:\/\//, "https://")
    .replace(/^ssh:\/\/git@/, "https://");
  url = url.replace(/\.git$/, "");
  return /^https?:\/\//.test(url) ? url : undefined;
}

function readJson(path) {
  try {
    return JSON.parse(readFileSync(path, "utf8"));
  } catch {
    return null;
  }
}

function licenceTexts(folder) {
  let names;
  try {
    names = readdirSync(folder, { withFileTypes: true })
      .filter((e) => e.isFile() && licenceFile.test(e.name))
      .map((e) => e.name)
      .sort();
  } catch {
    return null;
  }
  if (names.length === 0) return null;
  return names.map((n) => headed(n, readFileSync(join(folder, n), "utf8"))).join("\n");
}

// The lockfile's production packages (neither dev nor dev-optional).
export function npmPackages(dir, table) {
  const lock = JSON.parse(readFileSync(join(dir, "package-lock.json"), "utf8"));
  const records = [];
  for (const [key, entry] of Object.entries(lock.packages ?? {})) {
    if (!key.startsWith("node_modules/") || entry.dev || entry.devOptional || entry.link) continue;
    const folder = join(dir, key);
    const meta = readJson(join(folder, "package.json")) ?? {};
    const name = entry.name ?? meta.name ?? key.slice(key.lastIndexOf("node_modules/") + "node_modules/".length);
    const authors = [meta.author, ...(Array.isArray(meta.contributors) ? meta.contributors : [])].map(personName).filter((a) => a !== "");
    const record = {
      name,
      version: entry.version ?? meta.version ?? "",
      license: entry.license ?? (typeof meta.license === "string" ? meta.license : "UNKNOWN"),
      authors: [...new Set(authors)],
    };
    const repository = repositoryUrl(meta.repository);
    if (repository) record.repository = repository;
    record.textId = table.add(licenceTexts(folder));
    records.push(record);
  }
  // One record per name and version, wherever npm placed its copies.
  const seen = new Set();
  return records.sort(byName).filter((r) => {
    const k = `${r.name}@${r.version}`;
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
}

// A machine-readable copyright file's licence names, in order of first use.
export function debianLicence(copyright) {
  if (!/^Format:\s*\S/m.test(copyright)) return "NOASSERTION";
  const names = [];
  for (const m of copyright.matchAll(/^License:[ \t]*(\S[^\n]*)$/gm)) {
    const name = m[1].trim();
    if (!names.includes(name)) names.push(name);
  }
  return names.length === 0 ? "NOASSERTION" : names.map((n) => (/\s/.test(n) ? `(${n})` : n)).join(" AND ");
}

function field(copyright, name) {
  const m = new RegExp(`^${name}:[ \\t]*(\\S[^\\n]*)$`, "m").exec(copyright.split(/\n\s*\n/)[0] ?? "");
  return m ? m[1].trim() : undefined;
}

const dpkgQuery = (pkg) =>
  execFileSync("dpkg-query", ["-W", "-f", "${db:Status-Status}\t${Version}\t${Homepage}", pkg], {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "ignore"],
  });

// Packages that are not installed are left out, with a warning.
export function debianRecords(packages, table, { query = dpkgQuery, docDir = "/usr/share/doc", warn = console.warn } = {}) {
  const records = [];
  for (const pkg of packages) {
    let status, version, homepage;
    try {
      [status, version, homepage] = query(pkg).split("\t");
    } catch {
      status = "";
    }
    if (status !== "installed") {
      warn(`licenses: the Debian package ${pkg} is not installed; its notice is left out`);
      continue;
    }
    let copyright = null;
    try {
      copyright = readFileSync(join(docDir, pkg, "copyright"), "utf8");
    } catch {
      warn(`licenses: ${pkg} has no copyright file; listed without a text`);
    }
    // A contact that is only an address names nobody.
    const contact = copyright ? field(copyright, "Upstream-Contact") : undefined;
    const record = {
      name: pkg,
      version,
      license: copyright ? debianLicence(copyright) : "NOASSERTION",
      authors: contact && !/^https?:\/\//.test(contact) ? [contact] : [],
    };
    const repository = repositoryUrl(homepage) ?? (copyright ? repositoryUrl(field(copyright, "Source")) : undefined);
    if (repository) record.repository = repository;
    record.textId = table.add(copyright === null ? null : headed("copyright", copyright));
    records.push(record);
  }
  return records.sort(byName);
}

export function collectLicenses(options = {}) {
  const table = textTable();
  const debian = debianRecords(options.debianPackages ?? debianPackages, table, options);
  const npm = npmPackages(options.frontendDir ?? frontendDir, table);
  return { texts: table.texts, debian, npm };
}

export const licensesModule = (doc) => `export const LICENSES_JSON = ${JSON.stringify(JSON.stringify(doc))};\n`;

// The Vite plugin that serves the chunk as the page imports it
// ("virtual:licenses"), its data made by `doc` when a build first loads it.
export function licensesChunk(doc) {
  const id = "virtual:licenses";
  const resolved = "\0licenses.js";
  return {
    name: "orvane-licenses",
    resolveId: (source) => (source === id ? resolved : null),
    load: (loaded) => (loaded === resolved ? licensesModule(doc()) : null),
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const text = licensesModule(collectLicenses());
  if (process.argv[2]) writeFileSync(process.argv[2], text);
  else process.stdout.write(text);
}
