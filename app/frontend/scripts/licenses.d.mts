// Types of the licences chunk's generator, for the page's tests and builds.
import type { Plugin } from "vite";
import type { LicenseRecord, LicensesData } from "../src/settings/licenses";

export type { LicenseRecord };

export interface TextTable {
  texts: string[];
  add(text: string | null): number;
}
export interface DebianOptions {
  query?: (pkg: string) => string;
  docDir?: string;
  warn?: (message: string) => void;
}
export const frontendDir: string;
export const debianPackages: string[];
export function textTable(): TextTable;
export function repositoryUrl(repo: unknown): string | undefined;
export function debianLicence(copyright: string): string;
export function npmPackages(dir: string, table: TextTable): LicenseRecord[];
export function debianRecords(packages: string[], table: TextTable, options?: DebianOptions): LicenseRecord[];
export function collectLicenses(options?: DebianOptions & { debianPackages?: string[]; frontendDir?: string }): {
  texts: string[];
  debian: LicenseRecord[];
  npm: LicenseRecord[];
};
export function licensesModule(doc: unknown): string;
export function licensesChunk(doc: () => LicensesData): Plugin;
