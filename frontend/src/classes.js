// Joins class names in order, dropping empty entries.
export function cx(...names) {
    return names.filter(Boolean).join(" ");
}

// Looks a prop value up in a class table; values the table does not list get the fallback.
export function pick(table, key, fallback = "") {
    return Object.hasOwn(table, key) ? table[key] : fallback;
}
