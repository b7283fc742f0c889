"""The float writer's oracle: float.__repr__'s digits (shortest round trip, nearest, ties to even)
laid out as the writer lays them out. Shared by tests/test_encode_floats.py and
tools/verify_floats.py."""


def repr_in_layout(x):
    """repr's digits in the writer's layout: plain for decimal exponents -5 ... 15."""
    r = repr(x)
    sign = ""
    if r[0] == "-":
        sign, r = "-", r[1:]
    if "e" in r:
        mantissa, exponent = r.split("e")
        e10 = int(exponent)
        digits = mantissa.replace(".", "")
    else:
        whole, fraction = r.split(".")
        if whole != "0":
            e10, digits = len(whole) - 1, whole + fraction
        else:
            digits = fraction.lstrip("0")
            if not digits:
                return sign + "0.0"
            e10 = len(digits) - len(fraction) - 1
    digits = digits.rstrip("0")
    n = len(digits)
    if e10 < -5 or e10 > 15:
        head = digits[0] + ("." + digits[1:] if n > 1 else "")
        return f"{sign}{head}e{'-' if e10 < 0 else '+'}{abs(e10)}"
    if e10 >= n - 1:
        return sign + digits + "0" * (e10 - n + 1) + ".0"
    if e10 < 0:
        return sign + "0." + "0" * (-e10 - 1) + digits
    return sign + digits[: e10 + 1] + "." + digits[e10 + 1 :]
