// Keys of the queries that more than one feature loads or refreshes.
export const settingsKey = ["settings"] as const;
