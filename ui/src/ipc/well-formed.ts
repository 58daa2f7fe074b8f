// Text the page sends must be valid Unicode: a lone UTF-16 surrogate has no UTF-8 form, and
// the shell's JSON reader refuses the escape JSON.stringify writes for it. It becomes U+FFFD,
// as it would in UTF-8 decoding.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

export function wellFormedText(text: string): string {
  return text.replace(LONE_SURROGATE, '\uFFFD');
}

function isPlainObject(value: object): boolean {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

// The same value when it holds no lone surrogate, else a copy with each replaced; a copy of a
// frozen object is frozen too. Texts, arrays and plain objects are walked; anything else is
// sent as it is. The keys are the page's own names: only values can come from the user.
export function wellFormedArgs<T>(value: T): T {
  if (typeof value === 'string') return wellFormedText(value) as T;
  if (value === null || typeof value !== 'object') return value;
  let copy: Record<string, unknown> | null = null;
  if (Array.isArray(value) || isPlainObject(value)) {
    for (const [key, item] of Object.entries(value)) {
      const fixed = wellFormedArgs(item);
      if (fixed === item) continue;
      copy ??= (Array.isArray(value) ? [...value] : { ...value }) as Record<string, unknown>;
      copy[key] = fixed;
    }
  }
  if (copy === null) return value;
  return (Object.isFrozen(value) ? Object.freeze(copy) : copy) as T;
}
