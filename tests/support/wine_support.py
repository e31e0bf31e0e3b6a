"""What the tests under Wine share: the deployment settings as a bank's
installer writes them into the prefix's registry."""
import configparser
import subprocess

SETTINGS_KEY = r"HKLM\Software\Quorvel\ATM"


def deployment_settings(settings_ini):
    """The values of settings.ini's Deployment section, by name."""
    settings = configparser.ConfigParser()
    settings.optionxform = str
    settings.read(settings_ini, encoding="utf-8")
    return dict(settings["Deployment"])


def deploy_settings(wine_run, settings_ini, env=None):
    """HKLM\\Software\\Quorvel\\ATM holds the values of settings.ini and
    nothing else."""
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "env": env}
    subprocess.run([wine_run, "reg", "delete", SETTINGS_KEY, "/f"], check=False, **quiet)
    for name, value in deployment_settings(settings_ini).items():
        subprocess.run([wine_run, "reg", "add", SETTINGS_KEY, "/v", name, "/t", "REG_SZ",
                        "/d", value, "/f"], check=True, **quiet)


def reg_values(wine_run, key):
    """The text values of a registry key by name ("" for the default one);
    None when the key is not there."""
    query = subprocess.run([wine_run, "reg", "query", key], capture_output=True, text=True)
    if query.returncode != 0:
        return None
    found = {}
    for line in query.stdout.splitlines():
        if "REG_SZ" in line:
            name, value = line.split("REG_SZ", 1)
            name = name.strip()
            found["" if name == "(Default)" else name] = value.strip()
    return found
