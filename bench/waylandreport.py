"""The rows of the freeze on XWayland (bench/waylandfreeze.sh) in bench/report.py's table."""
import json
import os
import statistics

DESKTOPS = (("sway", "sway, the compositor's screen copy", None),
            ("gnome", "GNOME, the Screenshot portal",
             "the portal's own time for the same request (its call to the Response)"),
            ("kde", "KDE Plasma, KWin's screenshot interface",
             "KWin's own time for the same request (its CaptureWorkspace call to the reply)"))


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
    overlay's wait against twice grim's time. On GNOME and KDE the freeze beside the back end's own
    time for the same request, and what is left of it: the program's share."""
    for desktop, how, backend in DESKTOPS:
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
            elif r.get("portal_ms", -1) > 0:
                pair.add("limit", i, r["portal_ms"], {})
        figure = f"freeze from outside on XWayland ({how}), click to overlay drawn whole " \
                 f"(n={len(rounds)})"
        portal = any(r.get("portal_ms", -1) > 0 for r in rounds)
        if portal:
            # The same request's time in the back end, from the program's call to its answer:
            # what is left of the freeze is the program's.
            key = "freeze.wayland.portal" if desktop == "gnome" else "freeze.wayland." + desktop
            table.row(key, figure, where, pair.figure(), backend, pair.limit(), pair.ratio())
            table.row(None, f"freeze on {desktop}, its parts: click to the program's request "
                            "(the overlay's wait included) / the request to its answer / the "
                            "answer to the overlay drawn whole; the program's share (drawn whole "
                            "less the back end's time)", where, None,
                      value_text=" / ".join(ms_text(_median(v)) for v in (
                          [r["to_call_ms"] for r in rounds], [r["portal_ms"] for r in rounds],
                          [r["painted_ms"] - r["to_call_ms"] - r["portal_ms"] for r in rounds
                           if r["portal_ms"] > 0]))
                      + "; " + ms_text(_median(r["painted_ms"] - r["portal_ms"] for r in rounds
                                               if r["portal_ms"] > 0)))
        elif pair.limit() is not None:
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
