"""The rows of the freeze on XWayland (bench/waylandfreeze.sh) in bench/report.py's table."""
import json
import os
import statistics

DESKTOPS = (("sway", "sway, the compositor's screen copy"),
            ("gnome", "GNOME, the Screenshot portal"))


def _load(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def _median(values):
    values = [v for v in values if v is not None and v >= 0]
    return statistics.median(values) if values else None


def wayland_freeze_rows(table, out, pair_class, ms_text):
    """On sway the freeze by turns with grim writing PPM; the goal holds the freeze less the
    overlay's wait against twice grim's time. On GNOME the freeze alone, beside it."""
    for desktop, how in DESKTOPS:
        data = _load(os.path.join(out, "wayland-freeze-" + desktop, "freeze.json"))
        where = f"1080p {desktop}"
        if not data:
            table.row(None, f"freeze on XWayland, {how} (no results)", where, None)
            continue
        rounds = data["rounds"]
        if data.get("failure"):
            table.row(None, f"freeze on XWayland FAILED after {len(rounds)} captures: "
                            f"{data['failure']}", where, None, value_text="-")
        pair = pair_class()
        for i, r in enumerate(rounds):
            pair.add("figure", i, r["painted_ms"], {})
            if r["grim_ppm_ms"] > 0:
                pair.add("limit", i, r["grim_ppm_ms"], {})
        figure = f"freeze from outside on XWayland ({how}), click to overlay drawn whole " \
                 f"(n={len(rounds)})"
        if pair.limit() is not None:
            table.row("freeze.wayland", figure, where, pair.figure(),
                      "grim writing the output as PPM (ratio: the freeze less the overlay's "
                      f"wait of {data['grab_delay_ms']} ms, over grim's time)", pair.limit(),
                      pair.ratio(data["grab_delay_ms"]))
        else:
            table.row(None, figure, where, pair.figure())
        first = data.get("first_ms")
        table.row(None, "freeze on XWayland, its parts: click to overlay mapped; the first capture "
                        "of a process, click to drawn whole", where, None,
                  value_text=f"{ms_text(_median(r['mapped_ms'] for r in rounds))}; "
                             f"{ms_text(first if first is not None and first >= 0 else None)}")
