"""Runs the snippets of the README section "Reading the products" on the products of a
simulated day: each ```python block with the venv's python, each ```cpp block as a
macro of plain ROOT (`root -b -q`), in a directory that holds every ROOT product of the
day under its base name (the snippets name the files that way).

Usage: readme_snippets.py ZADAVUD README"""

import os
import re
import subprocess
import sys
import tempfile

DATE = "2004-06-02"
SEED = "20040602"
SECTION = "## Reading the products"

# The wheel's `root` command, started through this python (the venv's scripts name
# the python they were installed with).
ROOT_COMMAND = "import sys; from ROOT._rootcli import main; sys.argv[0] = 'root'; sys.exit(main())"


def snippets(readme):
    text = open(readme, encoding="utf-8").read()
    start = text.find("\n" + SECTION + "\n")
    if start < 0:
        sys.exit(f'{readme} has no section "{SECTION}"')
    body = text[start + len(SECTION) + 2 :]
    end = body.find("\n## ")
    body = body if end < 0 else body[:end]
    return re.findall(r"^```(python|cpp)\n(.*?)^```$", body, flags=re.S | re.M)


def run(argv, cwd, env=None):
    return subprocess.run(
        argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )


def main():
    zadavud, readme = sys.argv[1:3]
    found = snippets(readme)
    if not found:
        sys.exit(f'the section "{SECTION}" of {readme} holds no snippet')
    with tempfile.TemporaryDirectory(prefix="readme-snippets-") as prefix:
        env = dict(os.environ, ZADAVUD_STORAGE_PREFIX=prefix)
        for argv in (
            [zadavud, "simulate", "--date", DATE, "--seed", SEED, "--out", prefix],
            [zadavud, "day", "--date", DATE],
        ):
            done = run(argv, prefix, env)
            if done.returncode != 0:
                sys.exit(f"{' '.join(argv)} failed:\n{done.stderr}")
        work = os.path.join(prefix, "products")
        os.mkdir(work)
        # The day's products first (under Prod/ and Log/), then the inputs.
        paths = []
        for top, _dirs, files in os.walk(prefix):
            paths += [os.path.join(top, f) for f in files if f.endswith(".root")]
        paths.sort(key=lambda p: ("/Prod/" not in p and "/Log/" not in p, p))
        for path in paths:
            link = os.path.join(work, os.path.basename(path))
            if not os.path.exists(link):
                os.symlink(path, link)
        failed = 0
        for number, (language, code) in enumerate(found, 1):
            if language == "python":
                done = run([sys.executable, "-c", code], work)
            else:
                macro = os.path.join(work, f"snippet{number}.C")
                name = f"snippet{number}"
                with open(macro, "w", encoding="utf-8") as out:
                    out.write(re.sub(r"^void \w+\(", f"void {name}(", code, count=1, flags=re.M))
                done = run([sys.executable, "-c", ROOT_COMMAND, "-b", "-q", "-l", macro], work)
            if done.returncode != 0 or "Error" in done.stderr:
                failed += 1
                print(
                    f"snippet {number} ({language}) failed ({done.returncode}):\n{code}\n"
                    f"{done.stdout}\n{done.stderr}",
                    file=sys.stderr,
                )
        print(f"{len(found)} snippets run, {failed} failed")
        sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
