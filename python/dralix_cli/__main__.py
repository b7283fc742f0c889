"""`python -m dralix_cli`, the same as the `dralix` command."""

import sys

from dralix_cli import main

sys.exit(main())
