"""What a hostile user tries from outside: secrets in settings and URLs, files reached through
symbolic links, lock files that are links, a JDK that does not fit the disk, pyproject.toml texts
that look like [tool.plo] where there is none."""

import json
import os
import subprocess
import tempfile
import unittest

import support
from support import JAVA17, plo_env, run_plo, write

tmp = None
python = None  # a venv's interpreter (no pip: only its folder matters)
REDACTED = "*********(redacted)"


def setUpModule():
    global tmp, python
    tmp = tempfile.TemporaryDirectory(prefix="plo-e2e-trust-")
    venv = os.path.join(tmp.name, "venv")
    subprocess.run([support.BASE_PYTHON, "-m", "venv", "--without-pip", venv], check=True)
    python = os.path.join(venv, "bin", "python")


def tearDownModule():
    tmp.cleanup()


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=tmp.name, prefix=self._testMethodName[:40] + "-")

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def env(self, **extra):
        return plo_env(None, JAVA17, PLO_PYTHON=python, HOME=self.path("home"), **extra)


class Secrets(Folder):
    SECRETS = ("S3cretKeyValue", "AKIAEXAMPLEKEY", "pa55word", "t0kenvalue")

    def assert_no_secret(self, result):
        for secret in self.SECRETS:
            self.assertNotIn(secret, result.stdout + result.stderr)

    def test_doctor_redacts_submit_args(self):
        args = ("--conf spark.hadoop.fs.s3a.secret.key=S3cretKeyValue "
                "--conf spark.hadoop.fs.s3a.access.key=AKIAEXAMPLEKEY "
                "--conf \"spark.ssl.keyStorePassword=pa55word x\" --conf spark.app.name=app")
        # Without pyspark-shell, the doctor also prints a fix that quotes the value.
        env = self.env(PYSPARK_SUBMIT_ARGS=args)
        text = run_plo(["doctor"], env)
        self.assert_no_secret(text)
        self.assertIn(f"spark.hadoop.fs.s3a.secret.key={REDACTED} ", text.stdout)
        self.assertIn(f"spark.hadoop.fs.s3a.access.key={REDACTED} ", text.stdout)
        self.assertIn("spark.app.name=app", text.stdout)
        document = run_plo(["doctor", "--json"], env)
        self.assert_no_secret(document)
        check = next(c for c in json.loads(document.stdout)["checks"] if "secret.key" in c["summary"])
        self.assertIn(f"spark.hadoop.fs.s3a.secret.key={REDACTED} ", check["summary"])
        self.assertIn(f"spark.hadoop.fs.s3a.secret.key={REDACTED} ", check["fix"])

    def test_url_passwords_in_computes(self):
        home = self.path("plo")
        write(os.path.join(home, "computes.yml"),
              "computes:\n"
              "  connect:\n    config:\n      master: "
              "\"sc://ann:pa55word@127.0.0.1:1/;user_id=ann;token=t0kenvalue;password=pa55word\"\n"
              "  standalone:\n    config:\n      master: \"spark://bob:pa55word@127.0.0.1:1\"\n")
        env = self.env(PLO_HOME=home)
        for args in (["compute", "list"], ["compute", "list", "--json"],
                     ["compute", "test", "connect"], ["compute", "test", "standalone", "--json"],
                     ["spark", "match-cluster", "standalone"], ["doctor", "--clusters"],
                     ["doctor", "--clusters", "--json"], ["-v", "compute", "test", "connect"]):
            with self.subTest(args=args):
                result = run_plo(args, env)
                self.assert_no_secret(result)
        listed = run_plo(["compute", "list"], env).stdout
        self.assertIn("sc://ann:***@127.0.0.1:1/;user_id=ann;token=***;password=" + REDACTED, listed)
        self.assertIn("spark://bob:***@127.0.0.1:1", listed)


class LinkedFiles(Folder):
    def test_twenty_adds_through_a_link_and_its_target_keep_all_twenty(self):
        # ~/.plo/computes.yml links to a dotfiles copy; half the adds name that copy's folder.
        dotfiles = self.path("dotfiles")
        write(os.path.join(dotfiles, "computes.yml"), "computes:\n")
        os.makedirs(self.path("home", ".plo"))
        link = self.path("home", ".plo", "computes.yml")
        os.symlink(os.path.join(dotfiles, "computes.yml"), link)
        processes = [subprocess.Popen(
            [support.PLO, "compute", "add", f"c{i}", "--master", f"spark://127.0.0.1:{7000 + i}"],
            env=self.env(**({"PLO_HOME": dotfiles} if i % 2 else {})),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE) for i in range(20)]
        for process in processes:
            out, err = process.communicate(timeout=120)
            self.assertEqual(process.returncode, 0, out + err)
        self.assertTrue(os.path.islink(link))
        listed = run_plo(["compute", "list", "--json"], self.env())
        names = sorted(c["name"] for c in json.loads(listed.stdout)["computes"])
        self.assertEqual(names, sorted(f"c{i}" for i in range(20)))
        self.assertIn("computes.yml.lock", os.listdir(dotfiles))
        self.assertNotIn("computes.yml.lock", os.listdir(os.path.dirname(link)))

    def test_environment_lock_that_is_a_link_is_refused(self):
        lock = os.path.join(os.path.dirname(os.path.dirname(python)), ".plo.lock")
        victim = self.path("victim")
        for target, exists in ((victim, True), (self.path("nowhere"), False)):
            with self.subTest(exists=exists):
                if exists:
                    write(victim, "someone's file\n")
                    os.chmod(victim, 0o600)
                os.symlink(target, lock)
                try:
                    result = run_plo(["java", "unset"], self.env())
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn(f"the lock file {lock} is a symbolic link", result.stderr)
                    self.assertNotIn("Too many levels", result.stderr)
                    self.assertEqual(os.readlink(lock), target)
                    if exists:
                        self.assertEqual(read(victim), b"someone's file\n")
                        self.assertEqual(os.stat(victim).st_mode & 0o777, 0o600)
                    else:
                        self.assertFalse(os.path.lexists(target))
                finally:
                    os.remove(lock)


class PinEdits(Folder):
    def pin(self, text, *args):
        """`plo pin` in a project holding `text` as pyproject.toml: (result, the file's bytes)."""
        project = self.path("project")
        os.makedirs(project, exist_ok=True)
        file = os.path.join(project, "pyproject.toml")
        with open(file, "wb") as f:
            f.write(text)
        result = subprocess.run([support.PLO, "pin", *args], env=self.env(), cwd=project,
                                capture_output=True, text=True, timeout=120)
        return result, read(file)

    def test_only_the_real_table_is_edited(self):
        line = next(iter(support.Workspace.VERSIONS))
        readme = b'[project]\nreadme = """\n[tool.plo]\njava = 11\n"""\n\n'
        real = f'[tool.plo]\npyspark = "{line}"\n'.encode()
        pin = f'pyspark = "{line}"\n'.encode()
        cases = [
            # The look-alike in the string is left; the real table gets the change.
            (readme + real, 0, readme + real + b"java = 17\n"),
            (readme + real + b"java = 17\n", 0, readme + real + b"java = 17\n"),
            (b"\xef\xbb\xbf[tool.plo]\njava = 11\n", 0,
             b"\xef\xbb\xbf[tool.plo]\njava = 17\n" + pin),
            (b"[tool]\nplo = { java = 11 }\n", 1, b"[tool]\nplo = { java = 11 }\n"),
        ]
        for text, code, after in cases:
            with self.subTest(text=text):
                result, written = self.pin(text, "--pyspark", line, "--java", "17")
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                self.assertEqual(written, after)


if __name__ == "__main__":
    unittest.main()
