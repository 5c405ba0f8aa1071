// The page's program list: categories indexed by program type (0 factory,
// 1 user), each {name, items} with the full program names ("Factory/...",
// "User/..."), the current program {type, index} and the parameter values
// it was last loaded with. An empty collection has no categories array; a
// fresh one has an empty array.
export class ItemCollection {
  constructor() {
    this.categories = [];
    this.current = { type: 0, index: -1 };
    this.parameterValues = null;
  }

  isEmpty() {
    return !Array.isArray(this.categories) || this.categories.length === 0;
  }

  category(type) {
    return Array.isArray(this.categories) ? this.categories[type] : undefined;
  }

  items(type) {
    return this.category(type)?.items ?? [];
  }

  getName({ type, index }) {
    const name = this.items(type)[index];
    return name === undefined ? null : name;
  }

  indexOf(type, name) {
    return this.items(type).indexOf(name);
  }

  hasPrevious() {
    const { type, index } = this.current;
    return type > 0 || index > 0;
  }

  hasNext() {
    const { type, index } = this.current;
    if (index < this.items(type).length - 1) return true;
    for (let t = type + 1; t < (this.categories?.length ?? 0); ++t) if (this.items(t).length > 0) return true;
    return false;
  }

  previous() {
    const { type, index } = this.current;
    if (index > 0) return { type, index: index - 1 };
    if (type > 0) return { type: type - 1, index: this.items(type - 1).length - 1 };
    return { type, index };
  }

  next() {
    const { type, index } = this.current;
    if (index < this.items(type).length - 1) return { type, index: index + 1 };
    for (let t = type + 1; t < (this.categories?.length ?? 0); ++t)
      if (this.items(t).length > 0) return { type: t, index: 0 };
    return { type, index };
  }
}
