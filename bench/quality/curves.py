"""The training curves as one PNG: a row per data set, the objective the
program printed per progress line on the left, the hidden-node AUROC of its
ranking lines on the right, a line per configuration."""

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (the backend must be chosen first)

STYLES = ["-", "--", ":", "-."]


def draw(path, dataset_names, configs, curves):
    """curves[(dataset, config)] is a list of (iteration, objective, aupr,
    auroc) tuples; missing or empty ones are left out."""
    rows = len(dataset_names)
    fig, axes = plt.subplots(rows, 2, figsize=(11, 2.6 * rows), squeeze=False)
    for r, dataset in enumerate(dataset_names):
        left, right = axes[r]
        for k, config in enumerate(configs):
            curve = curves.get((dataset, config)) or []
            if not curve:
                continue
            steps = list(range(1, len(curve) + 1))
            # configurations that train alike draw on top of each other: the
            # line styles tell them apart
            style = dict(label=config, linewidth=1.2, linestyle=STYLES[k % len(STYLES)])
            left.plot(steps, [c[1] for c in curve], **style)
            right.plot(steps, [c[3] for c in curve], **style)
        left.set_title("%s: objective" % dataset, fontsize=9)
        right.set_title("%s: hidden-node AUROC" % dataset, fontsize=9)
        # objectives of loopy inference can jump by orders of magnitude
        left.set_yscale("symlog", linthresh=1.0)
        for ax in (left, right):
            ax.grid(True, alpha=0.3)
            ax.tick_params(labelsize=7)
        if r == rows - 1:
            left.set_xlabel("progress line (iteration; an evaluation with lbfgs)", fontsize=8)
            right.set_xlabel("progress line", fontsize=8)
        if r == 0 and right.get_lines():
            right.legend(fontsize=7, loc="lower right")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)
