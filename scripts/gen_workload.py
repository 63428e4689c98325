#!/usr/bin/env python3
"""Generates the inputs of the pipeline measurements (scripts/measure_pipeline.sh,
bench/workload_bench.cpp).

  gen_workload.py symbols N          a `symbols!` list of N entries
  gen_workload.py type_foldable N    N struct and enum items under TypeFoldable
  gen_workload.py small_structs N    N one-field structs under TypeFoldable
  gen_workload.py workload [SCALE]   a whole compiler's worth of invocations:
                                     queries, a symbol list, items under every
                                     derive and diagnostic structs
  gen_workload.py workload_without_queries [SCALE]
                                     the same without the queries

The output goes to standard output. Everything is deterministic (a fixed
seed), so two runs measure the same text.
"""
import random
import sys

rng = random.Random(20261229)

WORDS = """alloc analysis arena assoc attr backend binding block body bound
borrow cache call capture cast cfg closure codegen coerce const crate ctxt
data debug decl def dep diag drop dyn effect elab entry enum env err eval expr
extern field file fn fold foreign generic graph hash hir hygiene ident impl
index infer init inline intern item kind label layout lifetime lint lit local
lower macro map match meta method mir mod move name node obligation opaque
param parse path pat place pred primitive proj query reach region resolve
ret scope self session sig size slice source span stable stmt struct subst
symbol target trait tuple ty type unsafe upvar use value var variant vis
where""".split()

TYPES = ["u32", "usize", "bool", "Span", "Symbol", "DefId", "Ty<'tcx>", "Option<Span>", "Vec<Ty<'tcx>>",
         "&'tcx [GenericArg<'tcx>]", "SubstsRef<'tcx>", "Region<'tcx>", "(Span, Symbol)", "Option<DefId>",
         "Mutability", "HirId", "LocalDefId", "Box<Expr<'tcx>>", "ParamEnv<'tcx>", "Result<Ty<'tcx>, ErrorGuaranteed>"]
PLAIN_TYPES = ["u32", "usize", "bool", "Span", "Symbol", "DefId", "Option<Span>", "Vec<u32>", "(Span, Symbol)",
               "Option<DefId>", "Mutability", "HirId", "LocalDefId", "String", "Vec<Symbol>"]


KEYWORDS = set("""as break const continue crate dyn else enum extern false fn for if impl in let loop
match mod move mut pub ref return self static struct super trait true type unsafe use where while
abstract async await become box do final macro override priv try typeof unsized virtual yield""".split())


def word():
    return rng.choice(WORDS)


def snake(n):
    return "_".join(word() for _ in range(n))


def camel(n):
    return "".join(word().capitalize() for _ in range(n))


def doc(indent):
    return f"{indent}/// {' '.join(word() for _ in range(rng.randint(4, 12))).capitalize()}.\n"


def symbols(n, out):
    names = set()
    while len(names) < n:
        name = snake(rng.randint(1, 3)) + (str(rng.randint(0, 99)) if rng.random() < 0.2 else "")
        if name not in KEYWORDS:
            names.add(name)
    out.write("symbols! {\n    Keywords {\n        Empty: \"\",\n        Underscore: \"_\",\n")
    for kw in ["as", "break", "const", "continue", "crate", "else", "enum", "extern", "fn", "for", "if", "impl"]:
        out.write(f"        Kw{kw.capitalize()}: \"{kw}\",\n")
    out.write("    }\n\n    Symbols {\n")
    # A few symbols have a text of their own; the list is in byte order.
    for name in sorted(names):
        if rng.random() < 0.05:
            out.write(f"        {name}: \"{name}-text\",\n")
        else:
            out.write(f"        {name},\n")
    out.write("    }\n}\n")


def fields(types, count, indent="    "):
    return "".join(f"{indent}pub {snake(rng.randint(1, 2))}_{i}: {rng.choice(types)},\n" for i in range(count))


def generics(types_use_tcx):
    g = ["'tcx"] if types_use_tcx else []
    if rng.random() < 0.3:
        g.append("T")
    return f"<{', '.join(g)}>" if g else ""


def item(derives, types, tcx, index, out, attrs=None):
    """One struct or enum of realistic shape (docs, attributes, several fields
    or variants), deriving `derives`."""
    name = camel(rng.randint(1, 3)) + str(index)
    gen = generics(tcx)
    out.write(doc(""))
    out.write(f"#[derive(Clone, Debug, {', '.join(derives)})]\n")
    for a in attrs or []:
        out.write(a + "\n")
    if rng.random() < 0.6:
        out.write(f"pub struct {name}{gen} {{\n")
        for i in range(rng.randint(2, 7)):
            if rng.random() < 0.3:
                out.write(doc("    "))
            out.write(f"    pub {snake(rng.randint(1, 2))}_{i}: {rng.choice(types)},\n")
        if "T" in gen:
            out.write(f"    pub value: T,\n")
        out.write("}\n\n")
    else:
        out.write(f"pub enum {name}{gen} {{\n")
        for i in range(rng.randint(2, 8)):
            v = camel(rng.randint(1, 2)) + str(i)
            shape = rng.random()
            if shape < 0.3:
                out.write(f"    {v},\n")
            elif shape < 0.7:
                args = ", ".join(rng.choice(types) for _ in range(rng.randint(1, 3)))
                out.write(f"    {v}({args}),\n")
            else:
                fs = ", ".join(f"{snake(1)}_{j}: {rng.choice(types)}" for j in range(rng.randint(1, 3)))
                out.write(f"    {v} {{ {fs} }},\n")
        if "T" in gen:
            out.write(f"    Value(T),\n")
        out.write("}\n\n")


def type_foldable(n, out):
    for i in range(n):
        item(["TypeFoldable"], TYPES, True, i, out)


def small_structs(n, out):
    for i in range(n):
        out.write(f"#[derive(TypeFoldable)]\npub struct Small{i}<'tcx> {{\n    pub ty: Ty<'tcx>,\n}}\n\n")


def queries(n_groups, per_group, out):
    out.write("qarn_queries! {\n")
    for g in range(n_groups):
        out.write(f"    {camel(2)}{g} {{\n")
        for q in range(per_group):
            name = f"{snake(rng.randint(2, 3))}_{g}_{q}"
            key = rng.choice(["key: DefId", "id: LocalDefId", "_: ()", "key: (DefId, SubstsRef<'tcx>)",
                              "krate: CrateNum"])
            ret = rng.choice(["Ty<'tcx>", "&'tcx [DefId]", "bool", "Option<Span>", "Symbol",
                              "&'tcx TypeckResults<'tcx>"])
            out.write(doc("        "))
            out.write(f"        query {name}({key}) -> {ret} {{\n")
            if rng.random() < 0.2:
                out.write("            eval_always\n")
            if rng.random() < 0.3:
                out.write("            desc { |tcx| \"computing the " + snake(2).replace("_", " ") +
                          " of `{}`\", tcx.def_path_str(key) }\n" if key.startswith("key: DefId") else
                          "            desc { \"computing the " + snake(2).replace("_", " ") + "\" }\n")
            else:
                out.write("            desc { \"computing the " + snake(2).replace("_", " ") + "\" }\n")
            if rng.random() < 0.3 and key.startswith("key: DefId"):
                out.write("            cache_on_disk_if { key.is_local() }\n")
            out.write("        }\n\n")
        out.write("    }\n\n")
    out.write("}\n\n")


def diagnostics(n, out):
    for i in range(n):
        name = camel(2) + str(i)
        out.write(f"#[derive(SessionDiagnostic)]\n#[error = \"E{i % 10000:04d}\"]\n")
        out.write(f"pub struct {name} {{\n    pub name: Symbol,\n")
        out.write(f"    #[message = \"cannot {snake(2).replace('_', ' ')} `{{name}}`\"]\n")
        out.write(f"    #[label = \"{snake(2).replace('_', ' ')}\"]\n    pub span: Span,\n")
        if rng.random() < 0.5:
            out.write(f"    #[label = \"first {word()} of `{{name}}` here\"]\n    pub prev_span: Span,\n")
        if rng.random() < 0.3:
            out.write("    #[suggestion(message = \"consider removing it\", code = \"\")]\n"
                      "    pub removal: Option<Span>,\n")
        out.write("}\n\n")


def workload(scale, out, with_queries=True):
    out.write("// A compiler's worth of macro invocations, generated.\n\n")
    if with_queries:
        queries(max(1, 30 * scale // 10), 20, out)
    symbols(3000 * scale, out)
    out.write("\n")
    groups = [
        (["HashStable"], TYPES, True, None),
        (["HashStable_Generic"], PLAIN_TYPES, False, None),
        (["Encodable", "Decodable"], PLAIN_TYPES, False, None),
        (["TyEncodable", "TyDecodable"], TYPES, True, None),
        (["MetadataEncodable", "MetadataDecodable"], PLAIN_TYPES, False, None),
        (["TypeFoldable"], TYPES, True, None),
        (["Lift"], TYPES, True, None),
    ]
    index = 0
    for derives, types, tcx, attrs in groups:
        for _ in range(1000 * scale):
            item(derives, types, tcx, index, out, attrs)
            index += 1
    diagnostics(300 * scale, out)


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "workload"
    n = int(sys.argv[2]) if len(sys.argv) > 2 else None
    out = sys.stdout
    if what == "symbols":
        symbols(n or 90000, out)
    elif what == "type_foldable":
        type_foldable(n or 19000, out)
    elif what == "small_structs":
        small_structs(n or 10000, out)
    elif what == "workload":
        workload(n or 1, out)
    elif what == "workload_without_queries":
        # The same, for builds that predate the query expander.
        workload(n or 1, out, with_queries=False)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
