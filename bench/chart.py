"""Bar chart of a benchmark report: throughput per library and document, one panel per direction."""

from __future__ import annotations

from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402

from peers import DIRECTION_TITLES  # noqa: E402

COLOURS = {"dralix": "#d62728", "json": "#7f7f7f", "ujson": "#1f77b4", "msgspec": "#2ca02c",
           "simplejson": "#bcbd22", "rapidjson": "#9467bd", "simdjson": "#17becf", "yyjson": "#ff7f0e"}


def write(report: dict, path: Path) -> None:
    directions = [d for d, rows in report["results"].items() if rows]
    if not directions:
        return
    figure, axes = plt.subplots(len(directions), 1, figsize=(12, 3.6 * len(directions)), squeeze=False)
    machine = report["machine"]
    figure.suptitle(f"dralix and peers: throughput in MB/s (higher is better)\n"
                    f"Python {machine['python']}, {machine['cpu']}, {machine['cores']} cores", fontsize=11)
    for axis, direction in zip(axes[:, 0], directions):
        rows = report["results"][direction]
        documents = list(rows)
        libraries = [name for name in report["libraries"] if any(rows[d].get(name, {}).get("seconds") for d in rows)]
        width = 0.8 / max(1, len(libraries))
        means = report["geometric_mean_ratio_to_dralix"][direction]
        for index, library in enumerate(libraries):
            heights = []
            for document in documents:
                seconds = rows[document].get(library, {}).get("seconds")
                size_key = "bytes" if direction == "decode" else "encoded_bytes"
                heights.append(report["documents"][document][size_key] / seconds / 1e6 if seconds else 0)
            mean = means.get(library)
            label = library if not mean or library == "dralix" else f"{library} ({mean:.2f}x dralix time)"
            positions = [d + (index - (len(libraries) - 1) / 2) * width for d in range(len(documents))]
            axis.bar(positions, heights, width, label=label, color=COLOURS.get(library))
        axis.set_title(DIRECTION_TITLES[direction], fontsize=10)
        axis.set_xticks(range(len(documents)), documents, fontsize=9)
        axis.set_ylabel("MB/s")
        axis.grid(axis="y", alpha=0.3)
        axis.legend(fontsize=8, loc="center left", bbox_to_anchor=(1.0, 0.5))
    figure.tight_layout()
    path.parent.mkdir(parents=True, exist_ok=True)
    figure.savefig(path, dpi=100)
    plt.close(figure)
