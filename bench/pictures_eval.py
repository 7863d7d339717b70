#!/usr/bin/env python3
"""Scores look-alike groups against the corpus manifest.

    pictures_eval.py CORPUS halvo GROUPS_FILE          (bench_pictures_scan's output)
    pictures_eval.py CORPUS findimagedupes OUTPUT_FILE (one group per line, paths by spaces)
    ... ONLY_LIST   (optional: score only the files listed there, one a line,
                     relative to CORPUS; groups are cut to them)

Prints: families found whole (every file of a family with two or more files
in one group), rotated twins that joined their family's original, and groups
holding files of more than one family (unrelated photos joined)."""
import collections
import os
import sys

corpus, tool, path = sys.argv[1], sys.argv[2], sys.argv[3]
only = None
if len(sys.argv) > 4:
    with open(sys.argv[4]) as f:
        only = {os.path.realpath(os.path.join(corpus, l.strip())) for l in f if l.strip()}
family, role = {}, {}
with open(os.path.join(corpus, 'manifest.tsv')) as f:
    for n, line in enumerate(f):
        rel, fam, r = line.rstrip('\n').split('\t')
        p = os.path.realpath(os.path.join(corpus, rel))
        if only is not None and p not in only:
            continue
        family[p] = int(fam) if int(fam) >= 0 else -1 - n  # each lone picture its own family
        role[p] = r

groups = collections.defaultdict(set)
with open(path) as f:
    for n, line in enumerate(f):
        line = line.rstrip('\n')
        if not line:
            continue
        if tool == 'halvo':
            gid, _, p = line.split('\t', 2)
            groups[gid].add(os.path.realpath(p))
        else:
            groups[n] = {os.path.realpath(p) for p in line.split(' ') if p}

if only is not None:
    groups = {k: g & only for k, g in groups.items() if len(g & only) >= 2}

members = collections.defaultdict(set)
for p, fam in family.items():
    members[fam].add(p)
multi = {fam: ps for fam, ps in members.items() if len(ps) >= 2}
whole = sum(1 for ps in multi.values() if any(ps <= g for g in groups.values()))
rotated = [p for p in family if role[p] == 'rotated']
originals = {family[p]: p for p in family if role[p] == 'original'}
joined = sum(1 for p in rotated if any(p in g and originals[family[p]] in g for g in groups.values()))
mixed = sum(1 for g in groups.values() if len({family.get(p, p) for p in g}) > 1)
scope = f' (the {len(only)} listed files)' if only is not None else ''
print(f'{tool}{scope}: families found whole {whole} of {len(multi)}; rotated twins joined {joined} of {len(rotated)}; '
      f'groups joining unrelated pictures {mixed} of {len(groups)}')
